// The loopback test server: plain sockets, one thread per connection, OpenSSL for TLS.
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

namespace lg::test {
namespace {

// Lengths are compared first, so std::equal never reads past b; the unsigned char casts keep
// tolower defined for bytes above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only spaces and tabs are stripped, at both ends; an all-blank input gives an empty string, so "
// gzip \t" becomes "gzip".
std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// The server writes to sockets whose peer may have gone; that must fail the write, not end the
// test process.
void IgnoreSigpipe() {
  // call_once installs the handler a single time however many servers are constructed.
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// Gives the first header whose name matches ignoring case; later duplicates show only through
// headers or HeaderCount.
std::optional<std::string> RawRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

int RawRequest::HeaderCount(std::string_view name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
    return EqualsIgnoringCase(header.first, name);
  }));
}

std::optional<TlsFiles> MakeSelfSignedCertificate() {
  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() /
             ("linkgrab-tls-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::nullopt;
  TlsFiles files{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      files.key + "' -out '" + files.certificate + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return files;
}

// Shared through shared_ptr by the connection's thread and by Stop, which shuts the descriptor
// down to unblock a read.
struct LoopbackConnection::State {
  std::mutex mutex;  // guards fd against Stop() shutting down a descriptor being closed
  int fd = -1;
  SSL* ssl = nullptr;  // used only by the connection's own thread
  std::thread thread;
};

// mutex guards stopping, connections, requests and connectionCount; changed wakes WaitForRequests
// and Pause.
struct LoopbackServer::Impl {
  Handler handler;
  LoopbackOptions options;
  int listenFd = -1;
  SSL_CTX* sslContext = nullptr;
  std::thread acceptThread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request recorded, or stopping
  bool stopping = false;
  std::vector<std::shared_ptr<LoopbackConnection::State>> connections;
  std::vector<RawRequest> requests;
  // Incremented only after a connection's TLS handshake succeeds, so failed handshakes are not
  // counted.
  int connectionCount = 0;
};

LoopbackConnection::LoopbackConnection(LoopbackServer& server, std::shared_ptr<State> state,
                                       int index)
    : server_(server), state_(std::move(state)), index_(index) {}

// One read of up to 16384 bytes appended to pending_; false on end of stream or error. Only the
// plain path retries after EINTR.
bool LoopbackConnection::Fill() {
  char buffer[16384];
  if (state_->ssl) {
    int got = SSL_read(state_->ssl, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  for (;;) {
    ssize_t got = ::recv(state_->fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

bool LoopbackConnection::ReadRequest(RawRequest* out) {
  // fd is -1 once Reset or Close has run.
  if (state_->fd < 0) return false;
  size_t headEnd;
  // Reads until the blank line; bytes past it stay in pending_ for the body or a pipelined next
  // request.
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return false;
  }
  RawRequest request;
  std::string head = pending_.substr(0, headEnd);
  size_t consumed = headEnd + 4;
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  // Splitting at the first and last space means "GET /a b HTTP/1.1" gives target "/a b"; with a
  // single space both finds agree, and the whole line becomes the method.
  size_t space1 = requestLine.find(' ');
  size_t space2 = requestLine.rfind(' ');
  if (space1 != std::string::npos && space2 > space1) {
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    request.version = requestLine.substr(space2 + 1);
  } else {
    request.method = requestLine;
  }
  // Each pass takes the line after lineEnd; a line with no colon is kept as a name with an empty
  // value.
  while (lineEnd != std::string::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      request.headers.emplace_back(line, "");
    } else {
      request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
  }

  // Chunked framing is checked before Content-Length, so it wins when a request carries both.
  auto transferEncoding = request.Header("Transfer-Encoding");
  if (transferEncoding && EqualsIgnoringCase(*transferEncoding, "chunked")) {
    for (;;) {
      size_t sizeEnd;
      while ((sizeEnd = pending_.find("\r\n", consumed)) == std::string::npos) {
        if (!Fill()) return false;
      }
      // strtoul stops at the first non-hex character, so "1a;x=y" gives 26 and chunk extensions
      // are ignored.
      size_t chunkSize = std::strtoul(pending_.c_str() + consumed, nullptr, 16);
      size_t dataStart = sizeEnd + 2;
      if (chunkSize == 0) {
        // Trailer lines up to an empty line.
        size_t trailerEnd;
        // Searching from sizeEnd lets "0\r\n\r\n" with no trailers match at once: the size line's
        // CRLF plus the empty line.
        while ((trailerEnd = pending_.find("\r\n\r\n", sizeEnd)) == std::string::npos) {
          if (!Fill()) return false;
        }
        consumed = trailerEnd + 4;
        break;
      }
      // Waits for the data and the two bytes after it, which are skipped as the chunk's CRLF
      // without being checked.
      while (pending_.size() < dataStart + chunkSize + 2) {
        if (!Fill()) return false;
      }
      request.body.append(pending_, dataStart, chunkSize);
      consumed = dataStart + chunkSize + 2;
    }
  } else if (auto length = request.Header("Content-Length")) {
    // With neither header the body stays empty and consumed stays just past the head.
    size_t bodySize = std::strtoull(length->c_str(), nullptr, 10);
    while (pending_.size() < consumed + bodySize) {
      if (!Fill()) return false;
    }
    request.body = pending_.substr(consumed, bodySize);
    consumed += bodySize;
  }
  // raw holds this request's exact bytes including its framing; erasing only those leaves
  // pipelined bytes for the next call.
  request.raw = pending_.substr(0, consumed);
  pending_.erase(0, consumed);
  request.connection = index_;

  auto& impl = server_.impl();
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    // sequence is a server-wide index over all connections, assigned under the lock so it equals
    // the request's position in requests.
    request.sequence = static_cast<int>(impl.requests.size());
    impl.requests.push_back(request);
  }
  impl.changed.notify_all();
  if (out) *out = std::move(request);
  return true;
}

// Reads and discards everything until the peer closes, an error occurs, or the descriptor is
// closed, keeping the connection open without ever answering.
void LoopbackConnection::Stall() {
  pending_.clear();
  while (state_->fd >= 0 && Fill()) pending_.clear();
}

bool LoopbackConnection::Send(std::string_view bytes) {
  if (state_->fd < 0) return false;
  while (!bytes.empty()) {
    // Checked before each piece so a long send ends once Stop begins; Stop's shutdown of the
    // socket also makes the write fail.
    if (server_.stopping()) return false;
    if (state_->ssl) {
      int sent = SSL_write(state_->ssl, bytes.data(), static_cast<int>(bytes.size()));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    } else {
      // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even where the process-wide ignore
      // is not in effect.
      ssize_t sent = ::send(state_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  }
  return true;
}

// Pauses before every byte, so 10 bytes with a 100 ms pause take about a second; returns false as
// soon as Stop begins.
bool LoopbackConnection::SendSlowly(std::string_view bytes, std::chrono::milliseconds pause) {
  for (char byte : bytes) {
    if (!Pause(pause) || !Send(std::string_view(&byte, 1))) return false;
  }
  return true;
}

// Sends a repeating a-z pattern in 64 KiB pieces; a size of 100000 goes out as 65536 then 34464
// bytes.
bool LoopbackConnection::SendGenerated(std::uint64_t size) {
  std::string piece(65536, '\0');
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('a' + i % 26);
  while (size > 0) {
    size_t now = static_cast<size_t>(std::min<std::uint64_t>(size, piece.size()));
    if (!Send(std::string_view(piece.data(), now))) return false;
    size -= now;
  }
  return true;
}

bool LoopbackConnection::Pause(std::chrono::milliseconds duration) {
  auto& impl = server_.impl();
  std::unique_lock<std::mutex> lock(impl.mutex);
  // The predicate makes wait_for return true when stopping is set; true only after the full
  // duration without a stop, so the result is inverted.
  return !impl.changed.wait_for(lock, duration, [&] { return impl.stopping; });
}

void LoopbackConnection::Reset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->fd < 0) return;
  // A zero linger time makes close send a reset instead of an orderly FIN, so the client sees the
  // connection reset.
  linger abortive{1, 0};
  ::setsockopt(state_->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  // SSL is freed without SSL_shutdown, so no close_notify is sent before the reset.
  if (state_->ssl) {
    SSL_free(state_->ssl);
    state_->ssl = nullptr;
  }
  ::close(state_->fd);
  state_->fd = -1;
}

void LoopbackConnection::Close() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->fd < 0) return;
  if (state_->ssl) {
    // Sends close_notify before half-closing with SHUT_WR, giving the client an orderly end of
    // stream.
    SSL_shutdown(state_->ssl);
    SSL_free(state_->ssl);
    state_->ssl = nullptr;
  }
  ::shutdown(state_->fd, SHUT_WR);
  ::close(state_->fd);
  state_->fd = -1;
}

LoopbackServer::LoopbackServer(Handler handler, LoopbackOptions options)
    : impl_(std::make_unique<Impl>()) {
  IgnoreSigpipe();
  impl_->handler = std::move(handler);
  impl_->options = std::move(options);
  // Any failure to load the certificate chain or key ends the process.
  if (impl_->options.tls) {
    tls_ = true;
    impl_->sslContext = SSL_CTX_new(TLS_server_method());
    if (!impl_->sslContext ||
        SSL_CTX_use_certificate_chain_file(impl_->sslContext,
                                           impl_->options.tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->sslContext, impl_->options.tls->key.c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "loopback server: cannot load the TLS certificate\n");
      std::abort();
    }
  }
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listenFd, impl_->options.neverAccept ? 0 : 256) != 0 ||
      ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback server: cannot listen");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  // The thread captures this; the destructor's Stop joins it before the object goes away.
  if (!impl_->options.neverAccept) impl_->acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  Stop();
  if (impl_->sslContext) SSL_CTX_free(impl_->sslContext);
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(impl_->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Any other error, such as the one after Stop shuts the listening socket down, ends the
      // loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto state = std::make_shared<LoopbackConnection::State>();
    state->fd = fd;
    // Holding the lock across the stopping check and registration means Stop either finds this
    // state in connections after the join, or the descriptor is closed here.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopping) {
      ::close(fd);
      return;
    }
    impl_->connections.push_back(state);
    // The handshake runs on the connection's own thread, so a slow client does not hold up further
    // accepts.
    state->thread = std::thread([this, state] {
      if (impl_->sslContext) {
        state->ssl = SSL_new(impl_->sslContext);
        SSL_set_fd(state->ssl, state->fd);
        if (SSL_accept(state->ssl) != 1) {
          SSL_free(state->ssl);
          state->ssl = nullptr;
          // Taking the state lock keeps Stop from shutting down a descriptor while it is being
          // closed.
          std::lock_guard<std::mutex> fdLock(state->mutex);
          ::close(state->fd);
          state->fd = -1;
          return;
        }
      }
      int index;
      {
        std::lock_guard<std::mutex> serverLock(impl_->mutex);
        // Indexes number connections in the order their handshakes complete, not the order they
        // were accepted.
        index = impl_->connectionCount++;
      }
      LoopbackConnection connection(*this, state, index);
      impl_->handler(connection);
      // Closes whatever the handler left open; a no-op if it already called Reset or Close.
      connection.Close();
    });
  }
}

std::string LoopbackServer::Url(std::string_view path) const {
  return (tls_ ? "https://" : "http://") + HostPort() + std::string(path);
}

std::string LoopbackServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<RawRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

int LoopbackServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(impl_->requests.size());
}

int LoopbackServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connectionCount;
}

bool LoopbackServer::WaitForRequests(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout,
                                 [&] { return static_cast<int>(impl_->requests.size()) >= count; });
}

bool LoopbackServer::stopping() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->stopping;
}

// Order matters: set stopping and wake Pause waiters, shut the listening socket so accept4
// returns, join the accept thread, then shut each connection down to unblock reads and join them.
// A second call returns at once.
void LoopbackServer::Stop() {
  std::vector<std::shared_ptr<LoopbackConnection::State>> connections;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    connections = impl_->connections;
  }
  impl_->changed.notify_all();
  ::shutdown(impl_->listenFd, SHUT_RDWR);
  if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
  ::close(impl_->listenFd);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    connections = impl_->connections;  // the accept loop has ended: this is every one
  }
  for (auto& state : connections) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->fd >= 0) ::shutdown(state->fd, SHUT_RDWR);
  }
  // Joined with no lock held, since connection threads take impl_->mutex while recording requests.
  for (auto& state : connections) state->thread.join();
}

// Answers requests in turn until the connection ends; an empty response or a "connection: close"
// header in either the request or the response ends it without reading further.
LoopbackServer::Handler LoopbackServer::Respond(
    std::function<std::string(const RawRequest&)> responder) {
  return [responder = std::move(responder)](LoopbackConnection& connection) {
    RawRequest request;
    while (connection.ReadRequest(&request)) {
      std::string response = responder(request);
      if (response.empty() || !connection.Send(response)) return;
      auto closes = [](const std::string& text) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.find("\r\nconnection: close\r\n") != std::string::npos;
      };
      // Adding 2 to the blank line's position keeps the last header's CRLF, so "\r\nconnection:
      // close\r\n" matches even when that header comes last.
      if (closes(request.raw.substr(0, request.raw.find("\r\n\r\n") + 2)) ||
          closes(response.substr(0, response.find("\r\n\r\n") + 2))) {
        return;
      }
    }
  };
}

// Picks by the server-wide request.sequence, clamped to the last entry, so with 3 responses the
// fifth request gets the third; an empty list yields an empty string, closing without a reply.
LoopbackServer::Handler LoopbackServer::Script(std::vector<std::string> responses) {
  return Respond([responses = std::move(responses)](const RawRequest& request) {
    if (responses.empty()) return std::string();
    size_t index = std::min(static_cast<size_t>(request.sequence), responses.size() - 1);
    return responses[index];
  });
}

// Content-Length is added only when no Content-Length or Transfer-Encoding line is given, so body
// "hello" gets "Content-Length: 5".
std::string HttpResponse(int status, std::string_view reason,
                         const std::vector<std::string>& headerLines, std::string_view body) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bool framed = false;
  for (const auto& line : headerLines) {
    response += line + "\r\n";
    std::string name = line.substr(0, line.find(':'));
    if (EqualsIgnoringCase(name, "Content-Length") ||
        EqualsIgnoringCase(name, "Transfer-Encoding")) {
      framed = true;
    }
  }
  if (!framed) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "\r\n";
  response += body;
  return response;
}

std::string OkResponse(std::string_view body, const std::vector<std::string>& headerLines) {
  return HttpResponse(200, "OK", headerLines, body);
}

// Sizes are written in hex, so a 26-byte chunk starts "1a\r\n"; the body ends with a zero chunk
// and no trailers.
std::string ChunkedBody(const std::vector<std::string>& chunks) {
  std::string body;
  char size[32];
  for (const auto& chunk : chunks) {
    if (chunk.empty()) continue;  // an empty chunk would end the body early
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    body += size;
    body += chunk;
    body += "\r\n";
  }
  body += "0\r\n\r\n";
  return body;
}

}  // namespace lg::test
