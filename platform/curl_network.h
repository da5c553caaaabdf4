// Inside the libcurl WinINet: the one network thread that runs every transfer of a WinINet
// instance on a curl multi handle and owns its cookie store, and the transfer object that a
// calling thread waits on. The libcurl WinINet's own files (platform/curl_*) use this header, and
// the file downloads (download/), which run on the process's network thread beside the exchanges.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/curl_api.h"
#include "platform/curl_redirects.h"
#include "platform/proxy_text.h"
#include "platform/threads.h"
#include "platform/wininet.h"

namespace lg::curlnet {

// One request as the WinINet calls describe it.
struct TransferRequest {
  std::string verb;                      // "GET", "POST", "HEAD" or any other token
  std::string url;                       // absolute http or https URL
  std::vector<std::string> headerLines;  // the caller's lines, without their CR LF
  std::string body;                      // sent for POST and other verbs with a body
  std::string agent;                     // User-Agent, unless a caller line names one
  std::string referrer;                  // Referer, unless empty or a caller line names one
  std::string httpProxy;                 // host:port for plain-HTTP URLs; empty: direct
  bool useCookies = true;                // send and store the store's cookies
  bool noProxy = false;                  // never through a proxy, whatever the settings say
  bool followRedirects = true;           // follow up to kMaxRedirects
  // File downloads: their own body limit instead of NetworkLimits::maxBody (they stream to disk),
  // and a time-out when no byte arrives for that long (0: none), in whole seconds.
  std::optional<std::uint64_t> maxBody;
  long noDataTimeoutSeconds = 0;
};

class NetworkThread;

// One exchange, shared by the calling thread (which waits and reads) and the network thread
// (which fills it). Every member below the line belongs to the network thread alone.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Blocks until the final response's header block is in (true), or the exchange failed or was
  // cancelled (false, error() says why).
  bool WaitForHeaders();
  // Blocks until body bytes are buffered, the body ends, or the exchange fails. Copies at most
  // `size` bytes and returns their count; 0 at the end. *error is 0 unless the exchange failed.
  std::size_t Read(char* buffer, std::size_t size, DWORD* error);
  // Copies at most `size` buffered body bytes without waiting: false (and nothing copied) when
  // none are buffered, or when Read has more to do (a cancelled or paused transfer).
  bool TryRead(char* buffer, std::size_t size, std::size_t* count);
  // The final response's status line and header lines, each ending in CR LF, then an empty line.
  std::optional<std::string> HeaderText();
  // The address the final response came from (where the redirects led); empty until
  // WaitForHeaders has returned true.
  std::string ResponseUrl();
  DWORD error();
  // For a request without the store's cookies: the cookies of its responses (every leg's) that
  // curl would keep, in its Netscape format, each under the host and path of the response that
  // set it. Complete once WaitForHeaders has returned.
  std::vector<std::string> AcceptedCookies();
  ThreadHandle owner() const { return owner_; }

 private:
  friend class NetworkThread;
  Transfer(NetworkThread& network, TransferRequest request, ThreadHandle owner)
      : network_(network), request_(std::move(request)), owner_(owner) {}
  // Copies buffered bytes out, with mutex_ held and at least one byte buffered.
  std::size_t TakeBuffered(char* buffer, std::size_t size);

  NetworkThread& network_;
  TransferRequest request_;  // the current leg: redirects change url, verb and body
  const ThreadHandle owner_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool headersReady_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  bool paused_ = false;  // the network thread paused the transfer: the buffer is full
  DWORD error_ = 0;
  std::string headerText_;
  std::string responseUrl_;
  std::string buffer_;  // body bytes not yet read, from readPosition_
  std::size_t readPosition_ = 0;
  std::vector<std::string> acceptedCookies_;

  // ---- network thread only
  void* easy_ = nullptr;        // CURL*
  bool easyShared_ = false;     // easy_ works on the shared store: it may serve another transfer
  void* headerList_ = nullptr;  // curl_slist*
  std::string block_;           // header block of the response being received
  bool blockComplete_ = false;
  bool discardBody_ = false;     // the current response is a redirect that will be followed
  std::uint64_t discarded_ = 0;  // body bytes of that redirect thrown away so far
  std::string redirectTo_;
  int redirects_ = 0;
  std::uint64_t bodyTotal_ = 0;
  DWORD ownFailure_ = 0;        // a failure the callbacks decided (a limit)
  bool notifyPending_ = false;  // in NetworkThread::toWake_, to be woken after this pass
};

struct NetworkLimits {
  long connectTimeoutMs = 15000;
  std::uint64_t maxBody = 64ull << 20;
  std::size_t maxHeaderBlock = 256u << 10;
  std::size_t bufferLimit = 256u << 10;  // body bytes held per transfer before it is paused
  std::string caFile;                    // empty: the system's CA store
  std::string curlLibrary;               // the libcurl to load; empty: curlapi::kLibraryName
  ProxySetting userProxy;  // for every transfer without a proxy of its own, https included
  std::vector<std::string> resolve;  // curl's "name:port:address" entries
};

class NetworkThread {
 public:
  explicit NetworkThread(NetworkLimits limits);
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // Hands the request to the network thread; the calling thread owns the transfer (StopThread on
  // it cancels the transfer). A calling thread that is already asked to stop gets a cancelled one.
  std::shared_ptr<Transfer> Start(TransferRequest request);
  // Cancels the transfer if it still runs: its waits return at once and it is dropped.
  void Cancel(const std::shared_ptr<Transfer>& transfer);
  // Cancels every transfer the thread owns.
  void CancelOwnedBy(ThreadHandle owner);
  // Files one line of curl's cookie list, as curl itself wrote it, in the store.
  bool FileCookieLine(const std::string& line);
  // The store's cookies in Netscape format, one line each.
  std::vector<std::string> Cookies();
  // libcurl, or nullptr when it could not be loaded (then every transfer fails at once).
  const curlapi::CurlApi* api() const { return api_; }
  const ProxySetting& userProxy() const { return limits_.userProxy; }

 private:
  friend class Transfer;
  void Run();
  void RequestResume(const std::shared_ptr<Transfer>& transfer);
  // Runs job on the network thread and waits for it.
  void RunOnNetworkThread(const std::function<void()>& job);
  // Wakes the thread for what was just put in its inbox, when it sleeps in its poll (or is
  // about to); a thread that is awake finds the inbox before it sleeps again.
  void Wake();

  // Network thread only.
  // An easy handle for a leg: a spare one when the leg uses the shared store, else a new one.
  void* TakeEasy(bool shared);
  // Keeps a handle that worked on the shared store for the next leg (reset: nothing of its
  // request stays), and cleans up every other one.
  void ReleaseEasy(void* easy, bool reusable);
  // Makes a new easy handle for the transfer's current leg (the first request or a redirect).
  bool Configure(Transfer& transfer);
  void Begin(const std::shared_ptr<Transfer>& transfer);
  void Finish(const std::shared_ptr<Transfer>& transfer, DWORD error);
  void OnDone(void* easy, int result);
  void Drop(const std::shared_ptr<Transfer>& transfer);
  // The waiter of a transfer whose state changed is woken once, after the pass of curl's work
  // that changed it, not for every piece of the body.
  void MarkChanged(Transfer& transfer);
  void NotifyChanged();
  // Adds the cookies of the transfer's own cookie engine to its accepted ones.
  void KeepAcceptedCookies(Transfer& transfer);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);

  const NetworkLimits limits_;
  const curlapi::CurlApi* const api_;  // nullptr: libcurl could not be loaded
  void* multi_ = nullptr;              // CURLM*
  void* share_ = nullptr;              // CURLSH*, cookies only
  void* cookieEasy_ = nullptr;         // CURL* attached to the share, to read and write the store
  void* resolveList_ = nullptr;        // curl_slist* of limits_.resolve
  std::unordered_map<void*, std::shared_ptr<Transfer>> active_;  // by easy handle
  // Easy handles of finished legs that used the shared store, kept for the next ones: a handle
  // made afresh for every request costs about as much as the request's own work in curl.
  std::vector<void*> spareEasy_;
  std::vector<std::shared_ptr<Transfer>> toWake_;  // transfers to wake after this pass
  // The inbox's contents while they are handled; kept to reuse their memory.
  std::vector<std::shared_ptr<Transfer>> starting_, dropping_, resuming_;
  std::vector<std::function<void()>> running_;

  std::mutex inboxMutex_;
  std::vector<std::shared_ptr<Transfer>> toStart_;
  std::vector<std::shared_ptr<Transfer>> toDrop_;
  std::vector<std::shared_ptr<Transfer>> toResume_;
  std::vector<std::function<void()>> jobs_;
  bool quit_ = false;
  // The thread found its inbox empty and sleeps (or is about to) in its poll until wakeFd_ is
  // written. Without an eventfd, curl_multi_wakeup wakes it instead.
  bool asleep_ = false;
  int wakeFd_ = -1;
  // Every transfer that may still run, for CancelOwnedBy.
  std::vector<std::weak_ptr<Transfer>> live_;

  std::thread thread_;
};

// The network thread of the process's own WinINet (SystemWinInet), with the session's cookies.
NetworkThread& SystemNetworkThread();

}  // namespace lg::curlnet
