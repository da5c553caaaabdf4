// A small raw TCP server on 127.0.0.1 for tests that need control of every byte: scripted
// responses, the raw bytes of every request received, stalls, slow sends, resets, chunked and
// huge bodies, many connections, and optionally TLS with a certificate made at test time.
//
// Each accepted connection runs the handler on a thread of its own. The destructor (or Stop)
// wakes every blocked read, send and pause, and joins all threads.
//
//   LoopbackServer server(LoopbackServer::Script({OkResponse("hello")}));
//   ... request server.Url("/x") ...
//   EXPECT_EQ(server.Requests()[0].target, "/x");
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lg::test {

// One request as the server read it.
struct RawRequest {
  std::string raw;  // every byte of this request as received: head and body (still chunked)
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL when the server acts as a proxy
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  std::string body;                                          // chunked bodies decoded
  int connection = 0;                                        // index of its connection, from 0
  int sequence = 0;  // its place among all requests the server read, from 0

  // The first value of the named header (any case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
  // How many header lines carry that name (any case).
  int HeaderCount(std::string_view name) const;
};

// PEM files of a certificate and its key.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

// Makes a self-signed certificate for 127.0.0.1 (and "localhost") in a fresh directory under
// the system's temporary directory, with `openssl req -x509`. Returns nullopt when openssl fails.
std::optional<TlsFiles> MakeSelfSignedCertificate();

struct LoopbackOptions {
  std::optional<TlsFiles> tls;  // serve TLS with these files
  // Listen but never accept, with a backlog of 0: once a connection waits in the queue, further
  // connection attempts get no answer (to make a connect time out).
  bool neverAccept = false;
};

class LoopbackServer;

// One accepted connection, as its handler sees it. Every call returns false (or ends) when the
// peer has gone or the server is stopping.
class LoopbackConnection {
 public:
  // Reads the next request (head, then a body by Content-Length or chunked encoding) and records
  // it with the server. False at the end of the connection.
  bool ReadRequest(RawRequest* request = nullptr);
  // Reads and discards until the peer closes or the server stops: a server that never answers.
  void Stall();
  bool Send(std::string_view bytes);
  // One byte at a time, `pause` before each.
  bool SendSlowly(std::string_view bytes, std::chrono::milliseconds pause);
  // `size` bytes made on the fly in 64 KiB pieces ('a' to 'z' over and over), never held whole.
  // Returns false when the peer stopped taking them.
  bool SendGenerated(std::uint64_t size);
  // Waits; false at once when the server stops.
  bool Pause(std::chrono::milliseconds duration);
  // Closes with a TCP reset (SO_LINGER 0).
  void Reset();
  // Closes in order (FIN). Further sends fail.
  void Close();
  int index() const { return index_; }
  LoopbackServer& server() { return server_; }

  // Internal: made by the server for each accepted socket.
  struct State;
  LoopbackConnection(LoopbackServer& server, std::shared_ptr<State> state, int index);

 private:
  bool Fill();  // reads more bytes into pending_; false at the end
  LoopbackServer& server_;
  std::shared_ptr<State> state_;
  int index_;
  std::string pending_;  // received, not yet consumed
};

class LoopbackServer {
 public:
  using Handler = std::function<void(LoopbackConnection&)>;

  explicit LoopbackServer(Handler handler, LoopbackOptions options = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS) followed by path.
  std::string Url(std::string_view path = "/") const;
  // "127.0.0.1:<port>".
  std::string HostPort() const;
  // Every request read so far, in the order they were read.
  std::vector<RawRequest> Requests() const;
  int RequestCount() const;
  // Connections accepted so far (TLS: handshakes completed).
  int ConnectionCount() const;
  // Blocks until `count` requests have been read or `timeout` passes; true when they have.
  bool WaitForRequests(int count, std::chrono::milliseconds timeout) const;
  // Stops listening, wakes and ends every connection, joins every thread. Idempotent.
  void Stop();
  bool stopping() const;

  // A handler that answers each request on a connection with responder(request), keeping the
  // connection open for the next one until the request or the response says "Connection:
  // close". An empty response closes the connection without answering.
  static Handler Respond(std::function<std::string(const RawRequest&)> responder);
  // A handler that answers the n-th request the server reads (over all connections) with
  // responses[n], and the last one once the list is used up.
  static Handler Script(std::vector<std::string> responses);

  // Internal, for LoopbackConnection.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  void AcceptLoop();
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

// "HTTP/1.1 <status> <reason>\r\n", the header lines, "Content-Length: <n>\r\n" unless the
// lines already carry a Content-Length or Transfer-Encoding, an empty line, the body.
// headerLines: full lines without their CR LF, e.g. {"Set-Cookie: a=1"}.
std::string HttpResponse(int status, std::string_view reason,
                         const std::vector<std::string>& headerLines, std::string_view body);
std::string OkResponse(std::string_view body, const std::vector<std::string>& headerLines = {});
// The body in chunked transfer coding: each chunk, then the last chunk and an empty trailer.
std::string ChunkedBody(const std::vector<std::string>& chunks);

}  // namespace lg::test
