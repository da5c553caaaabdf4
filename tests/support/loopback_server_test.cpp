// The loopback server itself, driven by a plain socket client.
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace lg::test {
namespace {

// Connects to the server, sends `request`, and reads until the server closes.
std::string Exchange(const LoopbackServer& server, const std::string& request) {
  // Returns only after the server closes its side or resets, so every use needs a handler that
  // ends the connection; otherwise the read loop below never finishes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
  // which would end the whole test process.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string received;
  char buffer[4096];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, got);
  ::close(fd);
  return received;
}

TEST(LoopbackServerTest, ReadsPipelinedRequestsAndAnswersFromItsScript) {
  LoopbackServer server(
      LoopbackServer::Script({OkResponse("one"), OkResponse("two", {"Connection: close"})}));
  // The NUL is appended as a char, because a string literal would stop at it; Content-Length 3
  // covers "a", NUL, "b".
  std::string first =
      std::string("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\na") + '\0' + "b";
  // Both requests go out in one send, so the server must split them by Content-Length; "X-Bare" is
  // a header line with no colon.
  std::string second =
      "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-Bare\r\n\r\n" + ChunkedBody({"xy", "z"});
  std::string received = Exchange(server, first + second);
  // The second response carries Connection: close, which ends the connection and lets Exchange
  // return.
  EXPECT_EQ(received, OkResponse("one") + OkResponse("two", {"Connection: close"}));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // raw equal to first shows that reading stopped at the Content-Length and took no byte of the
  // second request.
  EXPECT_EQ(requests[0].raw, first);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/a");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(requests[0].body, std::string("a\0b", 3));
  EXPECT_EQ(requests[0].Header("host"), "x");
  // raw keeps the chunk framing while body holds the decoded "xy" + "z".
  EXPECT_EQ(requests[1].raw, second);
  EXPECT_EQ(requests[1].body, "xyz");
  EXPECT_EQ(requests[1].HeaderCount("X-Bare"), 1);
  // Sequence 1 on connection 0: both requests came over the one connection.
  EXPECT_EQ(requests[1].sequence, 1);
  EXPECT_EQ(requests[1].connection, 0);
}

TEST(LoopbackServerTest, StopEndsStalledAndSlowConnections) {
  // Connection 0 reads forever; connection 1 sends 17 bytes at one per second, about 17 seconds,
  // so Stop must cut both short.
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.ReadRequest();
    if (connection.index() == 0) {
      connection.Stall();
    } else {
      connection.SendSlowly("HTTP/1.1 200 OK\r\n", std::chrono::milliseconds(1000));
    }
  });
  int fds[2];
  for (int& fd : fds) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    // Waiting after each connect fixes the order of accepts, so the first socket is the stalled
    // connection 0 and the second the slow one.
    ASSERT_TRUE(server.WaitForRequests(&fd == &fds[0] ? 1 : 2, std::chrono::seconds(10)));
  }
  server.Stop();  // must return although both handlers were blocked
  EXPECT_EQ(server.ConnectionCount(), 2);
  for (int fd : fds) ::close(fd);
}

TEST(LoopbackServerTest, GeneratesLargeBodiesAndResets) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    // The head promises 1000000 bytes but only 300000 follow before the reset, so the client sees
    // a body cut short.
    connection.SendGenerated(300000);
    connection.Reset();
  });
  std::string received = Exchange(server, "GET / HTTP/1.1\r\n\r\n");
  // The 4 skips the CR LF CR LF that ends the head.
  size_t bodyStart = received.find("\r\n\r\n") + 4;
  // A reset may drop bytes still in flight, never add any.
  EXPECT_LE(received.size() - bodyStart, 300000u);
  // Generated bytes run 'a' to 'z' from the start, so the first five are "abcde".
  EXPECT_EQ(received.substr(bodyStart, 5), "abcde");
}

}  // namespace
}  // namespace lg::test
