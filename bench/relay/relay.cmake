# The TCP relay, built once for whichever of the benchmarks and the tests asks first.
include_guard(GLOBAL)
add_library(linkgrab_tcp_relay STATIC ${CMAKE_CURRENT_LIST_DIR}/tcp_relay.cpp)
target_include_directories(linkgrab_tcp_relay PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(linkgrab_tcp_relay PUBLIC Threads::Threads)
