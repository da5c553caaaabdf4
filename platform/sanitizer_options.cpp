// The AddressSanitizer defaults of every program and test in a sanitizer build. Compiled into each
// executable that links the core, as the runtime looks the function up in the executable.
#if defined(__SANITIZE_ADDRESS__)
#define LINKGRAB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINKGRAB_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef LINKGRAB_ADDRESS_SANITIZER
// The runtimes of GCC 12 and LLVM up to 16, meeting a dynamic TLS block (one ld.so allocates for a
// library loaded with dlopen, such as libjpeg-turbo's under Qt's JPEG plugin) that starts 16 bytes
// into a page, read the two words before it as the header glibc wrote there before 2.25. Since then
// those words belong to the allocator, so LeakSanitizer scans a made-up range at exit and its
// tracer dies ("Tracer caught signal 11"). Without the __tls_get_addr interception the blocks are
// ordinary heap blocks that glibc's thread control block keeps reachable: leaks are found as
// before.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
