// The network thread: every transfer of a WinINet instance runs here on one curl multi handle,
// with one cookie store (a curl share that only this thread touches). Calling threads hand
// requests over through an inbox and wait on their transfer; curl_multi_wakeup wakes the thread.
#include "platform/curl_network.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

namespace lg::curlnet {
namespace {

CURL* Easy(void* handle) {
  return static_cast<CURL*>(handle);
}
CURLM* Multi(void* handle) {
  return static_cast<CURLM*>(handle);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The name of a header line: the text before its ":", trimmed; empty when it has none.
std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : Trim(line.substr(0, colon));
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return EqualsIgnoringCase(HeaderName(line), name);
  });
}

// The value of the first line of the block that carries the named header.
std::optional<std::string> BlockHeader(const std::string& block, std::string_view name) {
  size_t start = block.find("\r\n");  // skip the status line
  while (start != std::string::npos) {
    start += 2;
    size_t end = block.find("\r\n", start);
    std::string_view line(block.data() + start,
                          (end == std::string::npos ? block.size() : end) - start);
    if (EqualsIgnoringCase(HeaderName(line), name)) {
      return std::string(Trim(line.substr(line.find(':') + 1)));
    }
    start = end;
  }
  return std::nullopt;
}

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Resolves a Location value against the URL it came from, as curl itself would; only http and
// https targets are followed.
std::optional<std::string> ResolveRedirect(const curlapi::CurlApi& api, const std::string& base,
                                           const std::string& location) {
  if (location.empty()) return std::nullopt;
  CURLU* url = api.url();
  std::optional<std::string> result;
  if (api.url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      api.url_set(url, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK) {
    char* scheme = nullptr;
    char* full = nullptr;
    if (api.url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
        api.url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      result = full;
    }
    api.free(scheme);
    api.free(full);
  }
  api.url_cleanup(url);
  return result;
}

DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_FILESIZE_EXCEEDED:
      return ERROR_RESPONSE_TOO_LARGE;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// A cookie's data as a Set-Cookie line gives it: the value, then attributes after ";".
struct CookieData {
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<std::string> expires;
  std::optional<std::string> maxAge;
  bool secure = false;
  bool httpOnly = false;
};

CookieData ParseCookieData(std::string_view data) {
  CookieData cookie;
  size_t semicolon = data.find(';');
  cookie.value = std::string(Trim(data.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    data.remove_prefix(semicolon + 1);
    semicolon = data.find(';');
    std::string_view attribute = data.substr(0, semicolon);
    size_t equals = attribute.find('=');
    std::string_view name = Trim(attribute.substr(0, equals));
    std::string value =
        equals == std::string_view::npos ? "" : std::string(Trim(attribute.substr(equals + 1)));
    if (EqualsIgnoringCase(name, "domain")) {
      cookie.domain = value;
    } else if (EqualsIgnoringCase(name, "path")) {
      cookie.path = value;
    } else if (EqualsIgnoringCase(name, "expires")) {
      cookie.expires = value;
    } else if (EqualsIgnoringCase(name, "max-age")) {
      cookie.maxAge = value;
    } else if (EqualsIgnoringCase(name, "secure")) {
      cookie.secure = true;
    } else if (EqualsIgnoringCase(name, "httponly")) {
      cookie.httpOnly = true;
    }
  }
  return cookie;
}

bool IsIpAddress(const std::string& host) {
  return host.find(':') != std::string::npos ||
         host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One line of curl's Netscape cookie list, split into its fields.
struct StoredCookie {
  std::string domain;
  bool tailmatch = false;
  std::string name;
  std::string value;
};

std::optional<StoredCookie> ParseStoredCookie(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 7) return std::nullopt;
  StoredCookie cookie;
  std::string_view domain = fields[0];
  if (StartsWithIgnoringCase(domain, "#HttpOnly_")) domain.remove_prefix(10);
  if (!domain.empty() && domain[0] == '.') domain.remove_prefix(1);
  cookie.domain = Lower(std::string(domain));
  cookie.tailmatch = fields[1] == "TRUE";
  cookie.name = std::string(fields[5]);
  cookie.value = std::string(fields[6]);
  return cookie;
}

}  // namespace

// ---------------------------------------------------------------- the calling thread's side

bool Transfer::WaitForHeaders() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return headersReady_ || finished_ || cancelled_; });
  return headersReady_ && !cancelled_;
}

std::size_t Transfer::Read(char* buffer, std::size_t size, DWORD* error) {
  *error = 0;
  bool resume = false;
  std::size_t count = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [this] { return cancelled_ || finished_ || readPosition_ < buffer_.size(); });
    if (cancelled_) {
      *error = error_;
      return 0;
    }
    std::size_t available = buffer_.size() - readPosition_;
    if (available == 0) {
      *error = error_;
      return 0;
    }
    count = std::min(size, available);
    std::memcpy(buffer, buffer_.data() + readPosition_, count);
    readPosition_ += count;
    if (readPosition_ == buffer_.size()) {
      buffer_.clear();
      readPosition_ = 0;
    }
    if (paused_ && available - count <= network_.limits_.bufferLimit / 2) {
      paused_ = false;
      resume = true;
    }
  }
  if (resume) network_.RequestResume(shared_from_this());
  return count;
}

std::optional<std::string> Transfer::HeaderText() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!headersReady_ || cancelled_) return std::nullopt;
  return headerText_;
}

DWORD Transfer::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// ---------------------------------------------------------------- handing work over

NetworkThread::NetworkThread(NetworkLimits limits)
    : limits_(std::move(limits)),
      api_(curlapi::LoadCurl(limits_.curlLibrary.empty() ? curlapi::kLibraryName
                                                         : limits_.curlLibrary)) {
  // Without libcurl there is no network thread: every transfer fails at once.
  if (!api_) return;
  multi_ = api_->multi_init();
  share_ = api_->share_init();
  api_->share_setopt(static_cast<CURLSH*>(share_), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  cookieEasy_ = api_->easy_init();
  api_->easy_setopt(Easy(cookieEasy_), CURLOPT_SHARE, share_);
  thread_ = std::thread([this] { Run(); });
}

NetworkThread::~NetworkThread() {
  if (!api_) return;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    quit_ = true;
  }
  Wake();
  thread_.join();
  api_->easy_cleanup(Easy(cookieEasy_));
  api_->share_cleanup(static_cast<CURLSH*>(share_));
  api_->multi_cleanup(Multi(multi_));
}

void NetworkThread::Wake() {
  if (api_) api_->multi_wakeup(Multi(multi_));
}

std::shared_ptr<Transfer> NetworkThread::Start(TransferRequest request) {
  std::shared_ptr<Transfer> transfer(
      new Transfer(*this, std::move(request), CurrentThreadHandle()));
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [](const std::weak_ptr<Transfer>& weak) { return weak.expired(); }),
                live_.end());
    live_.push_back(transfer);
    // Checked under the inbox lock, which CancelOwnedBy takes too: a stop either sees this
    // transfer in live_ or is seen here.
    if (!api_) {
      std::lock_guard<std::mutex> transferLock(transfer->mutex_);
      transfer->finished_ = true;
      transfer->error_ = ERROR_INTERNET_INTERNAL_ERROR;
      return transfer;
    }
    if (quit_ || CurrentThreadStopRequested()) {
      std::lock_guard<std::mutex> transferLock(transfer->mutex_);
      transfer->cancelled_ = true;
      transfer->finished_ = true;
      transfer->error_ = ERROR_INTERNET_OPERATION_CANCELLED;
      return transfer;
    }
    toStart_.push_back(transfer);
  }
  Wake();
  return transfer;
}

void NetworkThread::Cancel(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard<std::mutex> lock(transfer->mutex_);
    if (transfer->finished_ || transfer->cancelled_) return;
    transfer->cancelled_ = true;
    transfer->error_ = ERROR_INTERNET_OPERATION_CANCELLED;
  }
  transfer->changed_.notify_all();
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    toDrop_.push_back(transfer);
  }
  Wake();
}

void NetworkThread::CancelOwnedBy(ThreadHandle owner) {
  if (owner == 0) return;
  std::vector<std::shared_ptr<Transfer>> owned;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    for (const auto& weak : live_) {
      if (auto transfer = weak.lock(); transfer && transfer->owner() == owner) {
        owned.push_back(transfer);
      }
    }
  }
  for (const auto& transfer : owned) Cancel(transfer);
}

void NetworkThread::RequestResume(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    toResume_.push_back(transfer);
  }
  Wake();
}

void NetworkThread::RunOnNetworkThread(const std::function<void()>& job) {
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (quit_ || !api_) return;
    jobs_.push_back([&] {
      job();
      std::lock_guard<std::mutex> doneLock(mutex);
      done = true;
      doneChanged.notify_all();
    });
  }
  Wake();
  std::unique_lock<std::mutex> lock(mutex);
  doneChanged.wait(lock, [&] { return done; });
}

bool NetworkThread::SetCookie(const std::string& host, const std::string& urlPath,
                              const std::string& name, const std::string& data) {
  if (!api_) return false;
  auto unsafe = [](const std::string& text) {
    return text.find_first_of("\t\r\n") != std::string::npos;
  };
  if (host.empty() || name.empty() || unsafe(name) || unsafe(data) ||
      name.find_first_of(";= ") != std::string::npos) {
    return false;
  }
  CookieData cookie = ParseCookieData(data);
  const std::string lowerHost = Lower(host);

  // The host the cookie is filed under: the URL's own, or the domain the cookie names when
  // that domain contains the host (a cookie for another site is refused).
  std::string domain = lowerHost;
  bool tailmatch = false;
  if (cookie.domain && !cookie.domain->empty()) {
    std::string named = Lower(*cookie.domain);
    if (named[0] == '.') named.erase(0, 1);
    if (named == lowerHost) {
      tailmatch = !IsIpAddress(lowerHost);
    } else if (!IsIpAddress(lowerHost) && named.find('.') != std::string::npos &&
               lowerHost.size() > named.size() &&
               lowerHost.compare(lowerHost.size() - named.size(), named.size(), named) == 0 &&
               lowerHost[lowerHost.size() - named.size() - 1] == '.') {
      domain = named;
      tailmatch = true;
    } else {
      return false;
    }
  }
  // The path: the cookie's own, else the directory of the URL's path, as for a response.
  std::string path;
  if (cookie.path && !cookie.path->empty() && (*cookie.path)[0] == '/') {
    path = *cookie.path;
  } else {
    std::string directory = urlPath.substr(0, urlPath.find('?'));
    size_t slash = directory.rfind('/');
    path = (directory.empty() || directory[0] != '/' || slash == std::string::npos)
               ? "/"
               : directory.substr(0, slash + 1);
  }
  // Expiry: Max-Age wins over Expires; none makes a session cookie (0).
  long long expires = 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  if (cookie.maxAge) {
    char* end = nullptr;
    long long seconds = std::strtoll(cookie.maxAge->c_str(), &end, 10);
    if (end != cookie.maxAge->c_str()) expires = seconds <= 0 ? 1 : now + seconds;
  } else if (cookie.expires) {
    time_t when = api_->getdate(cookie.expires->c_str(), nullptr);
    if (when != -1) expires = when <= 0 ? 1 : static_cast<long long>(when);
  }
  const bool expired = expires != 0 && expires <= now;

  std::string line = (cookie.httpOnly ? "#HttpOnly_" : "") + domain + "\t" +
                     (tailmatch ? "TRUE" : "FALSE") + "\t" + path + "\t" +
                     (cookie.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(expires) + "\t" +
                     name + "\t" + cookie.value;
  bool filed = false;
  RunOnNetworkThread([&] {
    // A response's own Set-Cookie lines are stored by curl as the response arrives; when the
    // same cookie is handed in again it is already there, and filing it a second time under a
    // path of our making could leave two cookies of one name.
    if (!expired) {
      curl_slist* list = nullptr;
      api_->easy_getinfo(Easy(cookieEasy_), CURLINFO_COOKIELIST, &list);
      bool present = false;
      for (curl_slist* item = list; item && !present; item = item->next) {
        auto stored = ParseStoredCookie(item->data);
        if (!stored || stored->name != name || stored->value != cookie.value) continue;
        const std::string& d = stored->domain;
        present =
            d == lowerHost || (stored->tailmatch && lowerHost.size() > d.size() &&
                               lowerHost.compare(lowerHost.size() - d.size(), d.size(), d) == 0 &&
                               lowerHost[lowerHost.size() - d.size() - 1] == '.');
      }
      api_->slist_free_all(list);
      if (present) {
        filed = true;
        return;
      }
    }
    filed = api_->easy_setopt(Easy(cookieEasy_), CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
  });
  return filed;
}

std::vector<std::string> NetworkThread::Cookies() {
  std::vector<std::string> cookies;
  RunOnNetworkThread([&] {
    curl_slist* list = nullptr;
    api_->easy_getinfo(Easy(cookieEasy_), CURLINFO_COOKIELIST, &list);
    for (curl_slist* item = list; item; item = item->next) cookies.emplace_back(item->data);
    api_->slist_free_all(list);
  });
  return cookies;
}

// ---------------------------------------------------------------- the network thread

void NetworkThread::Run() {
  for (;;) {
    bool quit;
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      starting_.swap(toStart_);
      dropping_.swap(toDrop_);
      resuming_.swap(toResume_);
      running_.swap(jobs_);
      quit = quit_;
    }
    for (const auto& transfer : dropping_) Drop(transfer);
    for (const auto& transfer : starting_) Begin(transfer);
    for (const auto& transfer : resuming_) {
      if (transfer->easy_) api_->easy_pause(Easy(transfer->easy_), CURLPAUSE_CONT);
    }
    for (const auto& job : running_) job();
    dropping_.clear();
    starting_.clear();
    resuming_.clear();
    running_.clear();
    if (quit) break;

    int running = 0;
    api_->multi_perform(Multi(multi_), &running);
    int waiting = 0;
    while (CURLMsg* message = api_->multi_info_read(Multi(multi_), &waiting)) {
      if (message->msg == CURLMSG_DONE) OnDone(message->easy_handle, message->data.result);
    }
    NotifyChanged();
    // Returns when a socket is ready or when curl_multi_wakeup hands over new work.
    api_->multi_poll(Multi(multi_), nullptr, 0, 1000, nullptr);
  }
  // Ending: whatever still runs is cancelled, so that no caller waits for ever.
  std::vector<std::shared_ptr<Transfer>> remaining;
  for (const auto& [easy, transfer] : active_) remaining.push_back(transfer);
  for (const auto& transfer : remaining) {
    {
      std::lock_guard<std::mutex> lock(transfer->mutex_);
      transfer->cancelled_ = true;
      transfer->error_ = ERROR_INTERNET_OPERATION_CANCELLED;
    }
    Drop(transfer);
  }
  NotifyChanged();
}

void NetworkThread::MarkChanged(Transfer& transfer) {
  if (transfer.notifyPending_) return;
  transfer.notifyPending_ = true;
  toWake_.push_back(transfer.shared_from_this());
}

void NetworkThread::NotifyChanged() {
  for (const auto& transfer : toWake_) {
    transfer->notifyPending_ = false;
    transfer->changed_.notify_all();
  }
  toWake_.clear();
}

bool NetworkThread::Configure(Transfer& transfer) {
  CURL* easy = api_->easy_init();
  if (!easy) return false;
  transfer.easy_ = easy;
  const TransferRequest& request = transfer.request_;
  const bool plainHttp = StartsWithIgnoringCase(request.url, "http://");

  api_->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  api_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  api_->easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  api_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  api_->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  api_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
  const std::uint64_t maxBody = request.maxBody.value_or(limits_.maxBody);
  api_->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                    static_cast<curl_off_t>(
                        std::min<std::uint64_t>(maxBody, std::numeric_limits<curl_off_t>::max())));
  if (request.noDataTimeoutSeconds > 0) {
    api_->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api_->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.noDataTimeoutSeconds);
  }
  api_->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  api_->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits_.caFile.empty()) api_->easy_setopt(easy, CURLOPT_CAINFO, limits_.caFile.c_str());
  // A request's own proxy serves plain HTTP only; everything else goes the way the user's
  // setting says. Left unset, curl reads http_proxy, https_proxy, all_proxy and no_proxy; the
  // empty text keeps it from reading them.
  if (plainHttp && !request.httpProxy.empty()) {
    api_->easy_setopt(easy, CURLOPT_PROXY, ("http://" + request.httpProxy).c_str());
  } else {
    switch (limits_.userProxy.kind) {
      case ProxySetting::Kind::kEnvironment:
        break;
      case ProxySetting::Kind::kDirect:
        api_->easy_setopt(easy, CURLOPT_PROXY, "");
        break;
      case ProxySetting::Kind::kProxy:
        api_->easy_setopt(easy, CURLOPT_PROXY, limits_.userProxy.url.c_str());
        break;
      case ProxySetting::Kind::kInvalid:
        return false;  // never direct by mistake
    }
  }
  api_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetworkThread::OnHeader);
  api_->easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  api_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetworkThread::OnBody);
  api_->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  if (request.useCookies) {
    // The share holds the store; the empty cookie file switches curl's cookie engine on.
    api_->easy_setopt(easy, CURLOPT_SHARE, share_);
    api_->easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  }

  const bool sendsBody = request.verb == "POST" || !request.body.empty();
  if (request.verb == "GET" && request.body.empty()) {
    api_->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.verb == "HEAD") {
    api_->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (request.verb != "POST")
      api_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    if (sendsBody) {
      api_->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
      api_->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  // The caller's lines as they are; curl adds Host (and the body's length) and nothing else:
  // its Accept, Expect, Content-Type and Proxy-Connection lines are switched off.
  const auto& lines = request.headerLines;
  if (!request.agent.empty() && !HasHeader(lines, "User-Agent")) {
    api_->easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str());
  }
  if (!request.referrer.empty() && !HasHeader(lines, "Referer")) {
    api_->easy_setopt(easy, CURLOPT_REFERER, request.referrer.c_str());
  }
  api_->slist_free_all(static_cast<curl_slist*>(transfer.headerList_));
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    // curl reads "Name:" with nothing after it as "drop my own Name header" and sends nothing;
    // "Name;" is its way of writing a header with an empty value.
    size_t colon = line.find(':');
    if (colon != std::string::npos && !HeaderName(line).empty() &&
        Trim(std::string_view(line).substr(colon + 1)).empty()) {
      list = api_->slist_append(list, (std::string(HeaderName(line)) + ";").c_str());
    } else {
      list = api_->slist_append(list, line.c_str());
    }
  }
  if (!HasHeader(lines, "Accept")) list = api_->slist_append(list, "Accept:");
  if (!HasHeader(lines, "Expect")) list = api_->slist_append(list, "Expect:");
  if (sendsBody && !HasHeader(lines, "Content-Type")) {
    list = api_->slist_append(list, "Content-Type:");
  }
  if (!HasHeader(lines, "Proxy-Connection")) {
    list = api_->slist_append(list, "Proxy-Connection:");
  }
  transfer.headerList_ = list;
  api_->easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  transfer.block_.clear();
  transfer.blockComplete_ = false;
  transfer.discardBody_ = false;
  transfer.redirectTo_.clear();
  return true;
}

void NetworkThread::Begin(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard<std::mutex> lock(transfer->mutex_);
    if (transfer->cancelled_ || transfer->finished_) return;
  }
  if (!Configure(*transfer) ||
      api_->multi_add_handle(Multi(multi_), Easy(transfer->easy_)) != CURLM_OK) {
    Finish(transfer, ERROR_INTERNET_INTERNAL_ERROR);
    return;
  }
  active_[transfer->easy_] = transfer;
}

void NetworkThread::Finish(const std::shared_ptr<Transfer>& transfer, DWORD error) {
  if (transfer->easy_) {
    api_->multi_remove_handle(Multi(multi_), Easy(transfer->easy_));
    api_->easy_cleanup(Easy(transfer->easy_));
    active_.erase(transfer->easy_);
    transfer->easy_ = nullptr;
  }
  api_->slist_free_all(static_cast<curl_slist*>(transfer->headerList_));
  transfer->headerList_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(transfer->mutex_);
    transfer->finished_ = true;
    if (error == 0 && !transfer->headersReady_) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (transfer->error_ == 0) transfer->error_ = error;
    // A response over a limit counts as failed: none of its body is handed out.
    if (error == ERROR_RESPONSE_TOO_LARGE) {
      transfer->buffer_.clear();
      transfer->readPosition_ = 0;
    }
  }
  MarkChanged(*transfer);
}

void NetworkThread::Drop(const std::shared_ptr<Transfer>& transfer) {
  Finish(transfer, ERROR_INTERNET_OPERATION_CANCELLED);
}

void NetworkThread::OnDone(void* easy, int result) {
  auto found = active_.find(easy);
  if (found == active_.end()) return;
  std::shared_ptr<Transfer> transfer = found->second;
  Transfer& t = *transfer;
  bool cancelled;
  {
    std::lock_guard<std::mutex> lock(t.mutex_);
    cancelled = t.cancelled_;
  }
  if (cancelled) {
    Finish(transfer, ERROR_INTERNET_OPERATION_CANCELLED);
    return;
  }
  if (!t.redirectTo_.empty() && t.ownFailure_ == 0) {
    long code = 0;
    api_->easy_getinfo(Easy(easy), CURLINFO_RESPONSE_CODE, &code);
    api_->multi_remove_handle(Multi(multi_), Easy(easy));
    TransferRequest& request = t.request_;
    request.url = t.redirectTo_;
    ++t.redirects_;
    // As browsers do: 303 turns every verb but HEAD into GET, 301 and 302 turn POST into GET;
    // the body and the lines that describe it go.
    if ((code == 303 && request.verb != "HEAD") ||
        ((code == 301 || code == 302) && request.verb == "POST")) {
      request.verb = "GET";
      request.body.clear();
      auto& lines = request.headerLines;
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [](const std::string& line) {
                                   return EqualsIgnoringCase(HeaderName(line), "Content-Type") ||
                                          EqualsIgnoringCase(HeaderName(line), "Content-Length");
                                 }),
                  lines.end());
    }
    // A fresh easy handle per leg (the multi handle keeps the connections): curl_easy_reset
    // would lose the cookie-file entry of the last leg.
    api_->easy_cleanup(Easy(easy));
    active_.erase(easy);
    t.easy_ = nullptr;
    if (!Configure(t) || api_->multi_add_handle(Multi(multi_), Easy(t.easy_)) != CURLM_OK) {
      Finish(transfer, ERROR_INTERNET_INTERNAL_ERROR);
      return;
    }
    active_[t.easy_] = transfer;
    return;
  }
  Finish(transfer, t.ownFailure_ ? t.ownFailure_ : MapCurlError(static_cast<CURLcode>(result)));
}

std::size_t NetworkThread::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (t.blockComplete_) {
    if (!StartsWithIgnoringCase(line, "HTTP/")) return length;  // trailers
    t.block_.clear();
    t.blockComplete_ = false;
  }
  const NetworkLimits& limits = t.network_.limits_;
  if (t.block_.size() + length > limits.maxHeaderBlock) {
    t.ownFailure_ = ERROR_RESPONSE_TOO_LARGE;
    return 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  t.block_.append(line);
  t.block_.append("\r\n");
  if (!line.empty()) return length;

  // The block is complete.
  t.blockComplete_ = true;
  long code = 0;
  t.network_.api_->easy_getinfo(Easy(t.easy_), CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return length;  // an interim response; the real one follows
  if (t.request_.followRedirects && IsRedirect(code)) {
    auto location = BlockHeader(t.block_, "Location");
    auto target =
        location ? ResolveRedirect(*t.network_.api_, t.request_.url, *location) : std::nullopt;
    if (target) {
      if (t.redirects_ >= kMaxRedirects) {
        t.ownFailure_ = ERROR_HTTP_REDIRECT_FAILED;
        return 0;
      }
      t.redirectTo_ = *target;
      t.discardBody_ = true;
      return length;
    }
  }
  {
    std::lock_guard<std::mutex> lock(t.mutex_);
    t.headerText_ = t.block_;
    t.headersReady_ = true;
  }
  t.network_.MarkChanged(t);
  return length;
}

std::size_t NetworkThread::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.discardBody_) return length;
  const NetworkLimits& limits = t.network_.limits_;
  {
    std::lock_guard<std::mutex> lock(t.mutex_);
    if (t.cancelled_) return 0;
    if (t.bodyTotal_ + length > t.request_.maxBody.value_or(limits.maxBody)) {
      t.ownFailure_ = ERROR_RESPONSE_TOO_LARGE;
      return 0;
    }
    // A reader that lags pauses the transfer instead of letting the buffer grow.
    if (t.buffer_.size() - t.readPosition_ >= limits.bufferLimit) {
      t.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.readPosition_ > 0 && t.readPosition_ >= t.buffer_.size() / 2) {
      t.buffer_.erase(0, t.readPosition_);
      t.readPosition_ = 0;
    }
    if (t.bodyTotal_ == 0) {
      // Room for the whole body up front when its length is known (as far as the buffer may
      // hold), so that a body that arrives in one go is not copied again and again as it grows.
      curl_off_t expected = -1;
      t.network_.api_->easy_getinfo(Easy(t.easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      const std::size_t room = limits.bufferLimit + CURL_MAX_WRITE_SIZE;
      if (expected > 0) {
        t.buffer_.reserve(std::min(static_cast<std::size_t>(expected), room));
      }
    }
    t.buffer_.append(data, length);
    t.bodyTotal_ += length;
  }
  t.network_.MarkChanged(t);
  return length;
}

}  // namespace lg::curlnet
