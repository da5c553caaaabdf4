// The WinINet calls on libcurl. The handles are entries of a table; HttpSendRequestA hands the
// request to the network thread (platform/curl_network.h) and waits for the response's header
// block, InternetReadFile waits for body bytes. StopThread on a thread cancels its transfers.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/curl_cookie_list.h"
#include "platform/curl_network.h"
#include "platform/proxy_text.h"
#include "platform/threads.h"
#include "platform/wininet.h"

namespace lg {
namespace {

thread_local DWORD lastError = 0;

// The cookies curl would keep from the responses of the calling thread's last request that
// went without the store's cookies, and the layer that ran it.
struct AcceptedCookies {
  const void* layer = nullptr;
  std::vector<std::string> lines;
};
thread_local AcceptedCookies lastAccepted;

struct InternetHandle {
  enum class Kind { kInternet, kConnect, kRequest };
  Kind kind = Kind::kInternet;
  // kInternet
  std::string agent;
  std::string httpProxy;  // host:port; empty: direct
  // kConnect and kRequest
  std::shared_ptr<InternetHandle> parent;
  std::string host;
  int port = 0;
  // kRequest
  std::string verb;
  std::string objectName;
  std::string referrer;
  DWORD flags = 0;
  std::shared_ptr<curlnet::Transfer> transfer;
};

// The object name as curl's URL parser takes it: bytes it would refuse (controls, space, DEL)
// percent-encoded, everything else as given.
std::string EncodeObjectName(const std::string& objectName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string path = objectName.empty() || objectName[0] != '/' ? "/" : "";
  for (unsigned char c : objectName) {
    if (c <= 0x20 || c == 0x7F) {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    } else {
      path += static_cast<char>(c);
    }
  }
  return path;
}

// The caller's header text split into its lines, without line ends and without empty lines.
std::vector<std::string> SplitHeaderLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

class CurlWinInetImpl : public CurlWinInet {
 public:
  explicit CurlWinInetImpl(const CurlWinInetOptions& options)
      : network_(curlnet::NetworkLimits{options.connectTimeoutMs, 64ull << 20, 256u << 10,
                                        256u << 10, options.caFile, options.curlLibrary,
                                        ReadProxySetting(options.proxy), options.resolve}) {
    listenerId_ = AddStopListener([this](ThreadHandle handle) { network_.CancelOwnedBy(handle); });
  }
  ~CurlWinInetImpl() override { RemoveStopListener(listenerId_); }

  HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const Text& proxy,
                          const Text& /*proxyBypass*/, DWORD /*flags*/) override {
    // A new exchange: what curl said of the cookies of the thread's last one is no longer asked.
    lastAccepted = AcceptedCookies();
    // Without libcurl nothing can be fetched: the first call fails, and so the whole exchange.
    if (!network_.api()) {
      Fail(ERROR_INTERNET_INTERNAL_ERROR);
      return 0;
    }
    // A proxy that cannot be read fails the request: it never goes direct instead.
    if (network_.userProxy().kind == ProxySetting::Kind::kInvalid) {
      Fail(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto handle = std::make_shared<InternetHandle>();
    handle->kind = InternetHandle::Kind::kInternet;
    handle->agent = agent.bytes();
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
      auto httpProxy = HttpProxyFromList(proxy.view());
      if (!httpProxy) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
      }
      handle->httpProxy = *httpProxy;
    }
    return Add(handle);
  }

  HINTERNET InternetConnectA(HINTERNET internet, const Text& serverName, int serverPort,
                             const Text& /*userName*/, const Text& /*password*/, DWORD service,
                             DWORD /*flags*/, std::uintptr_t /*context*/) override {
    auto parent = Find(internet, InternetHandle::Kind::kInternet);
    if (!parent) return 0;
    // Port 0 is no port: a URL whose port could not be read must not reach a default one.
    if (service != INTERNET_SERVICE_HTTP || serverPort <= 0 || serverPort > 65535) {
      Fail(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto handle = std::make_shared<InternetHandle>();
    handle->kind = InternetHandle::Kind::kConnect;
    handle->parent = parent;
    handle->host = serverName.bytes();
    handle->port = serverPort;
    return Add(handle);
  }

  HINTERNET HttpOpenRequestA(HINTERNET connect, const Text& verb, const Text& objectName,
                             const Text& /*version*/, const Text& referrer,
                             const char* const* /*acceptTypes*/, DWORD flags,
                             std::uintptr_t /*context*/) override {
    auto parent = Find(connect, InternetHandle::Kind::kConnect);
    if (!parent) return 0;
    auto handle = std::make_shared<InternetHandle>();
    handle->kind = InternetHandle::Kind::kRequest;
    handle->parent = parent;
    handle->verb = verb.empty() ? "GET" : verb.bytes();
    handle->objectName = objectName.bytes();
    handle->referrer = referrer.bytes();
    handle->flags = flags;
    return Add(handle);
  }

  bool HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                        const void* optional, DWORD optionalLength) override {
    auto handle = Find(request, InternetHandle::Kind::kRequest);
    if (!handle) return false;
    const InternetHandle& connection = *handle->parent;
    const InternetHandle& internet = *connection.parent;

    curlnet::TransferRequest transfer;
    const bool secure = (handle->flags & INTERNET_FLAG_SECURE) != 0;
    const int defaultPort = secure ? 443 : 80;
    const int port = connection.port;
    const bool ipv6 = connection.host.find(':') != std::string::npos;
    transfer.url = std::string(secure ? "https://" : "http://") + (ipv6 ? "[" : "") +
                   connection.host + (ipv6 ? "]" : "") +
                   (port == defaultPort ? "" : ":" + std::to_string(port)) +
                   EncodeObjectName(handle->objectName);
    transfer.verb = handle->verb;
    std::string_view text = headers.view();
    if (headersLength != static_cast<DWORD>(-1)) {
      text = text.substr(0, std::min<size_t>(headersLength, text.size()));
    }
    transfer.headerLines = SplitHeaderLines(text);
    if (optional && optionalLength > 0) {
      transfer.body.assign(static_cast<const char*>(optional), optionalLength);
    }
    transfer.agent = internet.agent;
    transfer.referrer = handle->referrer;
    transfer.httpProxy = internet.httpProxy;
    transfer.useCookies = (handle->flags & INTERNET_FLAG_NO_COOKIES) == 0;
    transfer.followRedirects = (handle->flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;

    std::shared_ptr<curlnet::Transfer> started;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (handle->transfer) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      started = network_.Start(std::move(transfer));
      handle->transfer = started;
    }
    const bool answered = started->WaitForHeaders();
    lastAccepted.layer = this;
    lastAccepted.lines.clear();
    if (handle->flags & INTERNET_FLAG_NO_COOKIES) {
      lastAccepted.lines = started->AcceptedCookies();
    }
    if (!answered) return Fail(started->error());
    return true;
  }

  bool InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                        DWORD* numberOfBytesRead) override {
    if (numberOfBytesRead) *numberOfBytesRead = 0;
    std::shared_ptr<curlnet::Transfer> transfer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::shared_ptr<curlnet::Transfer>* found = TransferLocked(file);
      if (!found) return false;
      if (!numberOfBytesRead || (!buffer && numberOfBytesToRead > 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
      }
      if (numberOfBytesToRead == 0) return true;
      // Bytes already here are copied while the table holds the transfer; only a read that has
      // to wait takes a reference of its own and lets the table go.
      std::size_t count = 0;
      if ((*found)->TryRead(static_cast<char*>(buffer), numberOfBytesToRead, &count)) {
        *numberOfBytesRead = static_cast<DWORD>(count);
        return true;
      }
      transfer = *found;
    }
    DWORD error = 0;
    size_t count = transfer->Read(static_cast<char*>(buffer), numberOfBytesToRead, &error);
    if (error != 0) return Fail(error);
    *numberOfBytesRead = static_cast<DWORD>(count);
    return true;
  }

  bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                      DWORD* /*index*/) override {
    auto transfer = TransferOf(request);
    if (!transfer) return false;
    if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
    if (infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    auto text = transfer->HeaderText();
    if (!text) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    const DWORD needed = static_cast<DWORD>(text->size() + 1);
    if (!buffer || *bufferLength < needed) {
      *bufferLength = needed;
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text->data(), text->size());
    static_cast<char*>(buffer)[text->size()] = '\0';
    *bufferLength = static_cast<DWORD>(text->size());
    return true;
  }

  bool InternetCloseHandle(HINTERNET handle) override {
    std::shared_ptr<InternetHandle> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found == handles_.end()) return Fail(ERROR_INVALID_HANDLE);
      closed = found->second;
      handles_.erase(found);
    }
    if (closed->transfer) network_.Cancel(closed->transfer);
    return true;
  }

  // The store already holds every cookie of a response that used it, filed by curl under the
  // host and path of the response that set it. A request without the store's cookies left curl's
  // verdict on its responses' cookies in lastAccepted; such a cookie is filed as curl wrote it.
  // Nothing else is filed: a cookie curl refused (a public suffix, another site's domain, Secure
  // from plain http) stays out, whatever URL it is handed in with.
  bool InternetSetCookieA(const Text& url, const Text& cookieName,
                          const Text& cookieData) override {
    const curlapi::CurlApi* curl = network_.api();
    if (!curl) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    CURLU* parsed = curl->url();
    char* scheme = nullptr;
    bool valid = curl->url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                 curl->url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                 (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    curl->free(scheme);
    curl->url_cleanup(parsed);
    if (!valid) return Fail(ERROR_INTERNET_INVALID_URL);
    const std::string_view value = curlnet::CookieValue(cookieData.view());
    if (lastAccepted.layer == this) {
      if (auto line = curlnet::FindCookieLine(lastAccepted.lines, cookieName.view(), value)) {
        return network_.FileCookieLine(*line) ? true : Fail(ERROR_INVALID_PARAMETER);
      }
    }
    if (curlnet::FindCookieLine(network_.Cookies(), cookieName.view(), value)) return true;
    return Fail(ERROR_INVALID_PARAMETER);
  }

  DWORD LastError() override { return lastError; }

  curlnet::NetworkThread& network() { return network_; }

  std::vector<std::string> CookieLines() override { return network_.Cookies(); }

 private:
  static bool Fail(DWORD error) {
    lastError = error;
    return false;
  }

  HINTERNET Add(std::shared_ptr<InternetHandle> handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    HINTERNET id = ++lastHandle_;
    handles_.emplace(id, std::move(handle));
    return id;
  }

  std::shared_ptr<InternetHandle> Find(HINTERNET id, InternetHandle::Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<InternetHandle>* handle = FindLocked(id, kind);
    return handle ? *handle : nullptr;
  }

  // The handle of that kind, with mutex_ held; nullptr (and the error set) for any other.
  const std::shared_ptr<InternetHandle>* FindLocked(HINTERNET id, InternetHandle::Kind kind) {
    auto found = handles_.find(id);
    if (found == handles_.end()) {
      Fail(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (found->second->kind != kind) {
      Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return nullptr;
    }
    return &found->second;
  }

  std::shared_ptr<curlnet::Transfer> TransferOf(HINTERNET id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<curlnet::Transfer>* found = TransferLocked(id);
    return found ? *found : nullptr;
  }

  // The transfer of a request handle that has been sent, with mutex_ held; nullptr (and the
  // error set) for any other handle. InternetReadFile comes here for every 2 KiB of a body.
  const std::shared_ptr<curlnet::Transfer>* TransferLocked(HINTERNET id) {
    const std::shared_ptr<InternetHandle>* handle = FindLocked(id, InternetHandle::Kind::kRequest);
    if (!handle) return nullptr;
    if (!(*handle)->transfer) {
      Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      return nullptr;
    }
    return &(*handle)->transfer;
  }

  curlnet::NetworkThread network_;
  int listenerId_ = 0;
  std::mutex mutex_;
  HINTERNET lastHandle_ = 0xC0DE0000;  // far from 0, so that a stray small number is no handle
  std::unordered_map<HINTERNET, std::shared_ptr<InternetHandle>> handles_;
};

}  // namespace

std::unique_ptr<CurlWinInet> MakeCurlWinInet(const CurlWinInetOptions& options) {
  return std::make_unique<CurlWinInetImpl>(options);
}

namespace curlnet {

NetworkThread& SystemNetworkThread() {
  // SystemWinInet makes its instance with MakeCurlWinInet, so it is a CurlWinInetImpl.
  return static_cast<CurlWinInetImpl&>(static_cast<CurlWinInet&>(SystemWinInet())).network();
}

}  // namespace curlnet
}  // namespace lg
