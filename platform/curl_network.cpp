// The network thread: every transfer of a WinINet instance runs here on one curl multi handle,
// with one cookie store (a curl share that only this thread touches). Calling threads hand
// requests over through an inbox and wait on their transfer. The thread sleeps in curl's poll with
// an eventfd beside curl's sockets; a hand-over writes it only when the thread sleeps.
#include "platform/curl_network.h"

#include <curl/curl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/curl_header_lines.h"
#include "platform/curl_redirects.h"

namespace lg::curlnet {
namespace {

CURL* Easy(void* handle) {
  return static_cast<CURL*>(handle);
}
CURLM* Multi(void* handle) {
  return static_cast<CURLM*>(handle);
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
    count = TakeBuffered(buffer, size);
    if (paused_ && available - count <= network_.limits_.bufferLimit / 2) {
      paused_ = false;
      resume = true;
    }
  }
  if (resume) network_.RequestResume(shared_from_this());
  return count;
}

bool Transfer::TryRead(char* buffer, std::size_t size, std::size_t* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_ || paused_ || readPosition_ >= buffer_.size()) return false;
  *count = TakeBuffered(buffer, size);
  return true;
}

std::size_t Transfer::TakeBuffered(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, buffer_.size() - readPosition_);
  std::memcpy(buffer, buffer_.data() + readPosition_, count);
  readPosition_ += count;
  if (readPosition_ == buffer_.size()) {
    buffer_.clear();
    readPosition_ = 0;
  }
  return count;
}

std::optional<std::string> Transfer::HeaderText() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!headersReady_ || cancelled_) return std::nullopt;
  return headerText_;
}

std::string Transfer::ResponseUrl() {
  std::lock_guard<std::mutex> lock(mutex_);
  return responseUrl_;
}

std::vector<std::string> Transfer::AcceptedCookies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return acceptedCookies_;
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
  curl_slist* resolve = nullptr;
  for (const auto& entry : limits_.resolve) resolve = api_->slist_append(resolve, entry.c_str());
  resolveList_ = resolve;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  for (void* easy : spareEasy_) api_->easy_cleanup(Easy(easy));
  api_->easy_cleanup(Easy(cookieEasy_));
  api_->share_cleanup(static_cast<CURLSH*>(share_));
  api_->slist_free_all(static_cast<curl_slist*>(resolveList_));
  api_->multi_cleanup(Multi(multi_));
  if (wakeFd_ >= 0) close(wakeFd_);
}

void NetworkThread::Wake() {
  if (!api_) return;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (!asleep_) return;
    asleep_ = false;
  }
  if (wakeFd_ < 0) {
    api_->multi_wakeup(Multi(multi_));
    return;
  }
  const std::uint64_t one = 1;
  // Only a full counter could refuse the write, and a full counter wakes the thread as well.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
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

bool NetworkThread::FileCookieLine(const std::string& line) {
  bool filed = false;
  RunOnNetworkThread([&] {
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
      asleep_ = false;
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
    {
      // Work that came in during this pass is taken at once; otherwise the thread sleeps and
      // the next hand-over wakes it.
      std::lock_guard<std::mutex> lock(inboxMutex_);
      if (quit_ || !toStart_.empty() || !toDrop_.empty() || !toResume_.empty() || !jobs_.empty()) {
        continue;
      }
      asleep_ = true;
    }
    // Returns when a socket is ready, a timer of curl's is due, or a hand-over wakes it.
    curl_waitfd wake{wakeFd_, CURL_WAIT_POLLIN, 0};
    api_->multi_poll(Multi(multi_), wakeFd_ >= 0 ? &wake : nullptr, wakeFd_ >= 0 ? 1 : 0, 1000,
                     nullptr);
    if (wake.revents & CURL_WAIT_POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    }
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

void* NetworkThread::TakeEasy(bool shared) {
  if (shared && !spareEasy_.empty()) {
    void* easy = spareEasy_.back();
    spareEasy_.pop_back();
    return easy;
  }
  return api_->easy_init();
}

void NetworkThread::ReleaseEasy(void* easy, bool reusable) {
  constexpr std::size_t kMaxSpareEasy = 16;
  if (reusable && spareEasy_.size() < kMaxSpareEasy) {
    // The handle keeps its share; its own options, and pointers into the transfer, go. The
    // reset forgets the list of cookie files without freeing it, so that list is cleared first
    // (which leaves the shared store's cookies alone).
    api_->easy_setopt(Easy(easy), CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    api_->easy_reset(Easy(easy));
    spareEasy_.push_back(easy);
    return;
  }
  api_->easy_cleanup(Easy(easy));
}

bool NetworkThread::Configure(Transfer& transfer) {
  CURL* easy = static_cast<CURL*>(TakeEasy(transfer.request_.useCookies));
  if (!easy) return false;
  transfer.easy_ = easy;
  transfer.easyShared_ = transfer.request_.useCookies;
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
  if (resolveList_) api_->easy_setopt(easy, CURLOPT_RESOLVE, resolveList_);
  // A request's own proxy serves plain HTTP only; everything else goes the way the user's
  // setting says. Left unset, curl reads http_proxy, https_proxy, all_proxy and no_proxy; the
  // empty text keeps it from reading them.
  if (request.noProxy) {
    api_->easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (plainHttp && !request.httpProxy.empty()) {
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
  // Through an HTTP proxy an https request tunnels with CONNECT: the proxy's answer to it is
  // never handed to the header callback, so it can never be taken for the response.
  api_->easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetworkThread::OnHeader);
  api_->easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  api_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetworkThread::OnBody);
  api_->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // The empty cookie file switches curl's cookie engine on. The share holds the store; a request
  // that neither sends nor stores the store's cookies gets an engine of its own, empty for each
  // leg, only so that curl decides which of the response's cookies it would keep.
  if (request.useCookies) api_->easy_setopt(easy, CURLOPT_SHARE, share_);
  api_->easy_setopt(easy, CURLOPT_COOKIEFILE, "");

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
        TrimBlanks(std::string_view(line).substr(colon + 1)).empty()) {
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
  transfer.discarded_ = 0;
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
    ReleaseEasy(transfer->easy_, transfer->easyShared_ && error == 0);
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
    FollowRedirect(*api_, code, t.redirectTo_, t.request_);
    ++t.redirects_;
    // The next leg gets a handle of its own configuration (the multi handle keeps the
    // connections); one without the shared store gets a fresh cookie engine.
    ReleaseEasy(easy, t.easyShared_);
    active_.erase(easy);
    t.easy_ = nullptr;
    if (!Configure(t) || api_->multi_add_handle(Multi(multi_), Easy(t.easy_)) != CURLM_OK) {
      Finish(transfer, ERROR_INTERNET_INTERNAL_ERROR);
      return;
    }
    active_[t.easy_] = transfer;
    return;
  }
  DWORD error = t.ownFailure_ ? t.ownFailure_ : MapCurlError(static_cast<CURLcode>(result));
  if (result != CURLE_OK && t.ownFailure_ == 0) {
    // A proxy that refused the tunnel: the origin could not be reached.
    long tunnel = 0;
    api_->easy_getinfo(Easy(easy), CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel != 0 && (tunnel < 200 || tunnel >= 300)) error = ERROR_INTERNET_CANNOT_CONNECT;
  }
  Finish(transfer, error);
}

void NetworkThread::KeepAcceptedCookies(Transfer& transfer) {
  curl_slist* list = nullptr;
  api_->easy_getinfo(Easy(transfer.easy_), CURLINFO_COOKIELIST, &list);
  std::lock_guard<std::mutex> lock(transfer.mutex_);
  for (curl_slist* item = list; item; item = item->next) {
    transfer.acceptedCookies_.emplace_back(item->data);
  }
  api_->slist_free_all(list);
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
  // curl sets the code for each response of the origin; a block without one is no response of
  // the origin's (a proxy's answer to CONNECT) and is never taken for the response.
  if (code == 0) {
    t.block_.clear();
    t.blockComplete_ = false;
    return length;
  }
  if (code >= 100 && code < 200) return length;  // an interim response; the real one follows
  if (!t.request_.useCookies) t.network_.KeepAcceptedCookies(t);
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
    t.responseUrl_ = t.request_.url;
    t.headersReady_ = true;
  }
  t.network_.MarkChanged(t);
  return length;
}

std::size_t NetworkThread::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const NetworkLimits& limits = t.network_.limits_;
  if (t.discardBody_) {
    // A redirect's body is thrown away, but under the same cap as any other.
    if (t.discarded_ + length > limits.maxBody) {
      t.ownFailure_ = ERROR_RESPONSE_TOO_LARGE;
      return 0;
    }
    t.discarded_ += length;
    return length;
  }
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
