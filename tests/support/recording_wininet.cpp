// The recording fake of the WinINet-shaped interface.
#include "support/recording_wininet.h"

#include <algorithm>
#include <cstring>

namespace lg::test {

// Each accessor copies its list under the lock, so a test can read while the code under test still
// calls from other threads.
std::vector<std::string> RecordingWinInet::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<RecordingWinInet::OpenCall> RecordingWinInet::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}
std::vector<RecordingWinInet::ConnectCall> RecordingWinInet::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}
std::vector<RecordingWinInet::OpenRequestCall> RecordingWinInet::openRequests() const {
  std::lock_guard lock(mutex_);
  return openRequests_;
}
std::vector<RecordingWinInet::SendCall> RecordingWinInet::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}
std::vector<RecordingWinInet::QueryCall> RecordingWinInet::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}
std::vector<HINTERNET> RecordingWinInet::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}
std::vector<RecordingWinInet::CookieCall> RecordingWinInet::cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}
// Counts every InternetReadFile call, the failing one included.
int RecordingWinInet::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

HINTERNET RecordingWinInet::InternetOpenA(const Text& agent, DWORD accessType, const Text& proxy,
                                          const Text& proxyBypass, DWORD flags) {
  std::lock_guard lock(mutex_);
  calls_.push_back("InternetOpenA");
  opens_.push_back({agent, accessType, proxy, proxyBypass, flags});
  // A scripted failure still records the call and its arguments; only the returned handle is 0.
  return script_.failOpen ? 0 : kInternetHandle;
}

HINTERNET RecordingWinInet::InternetConnectA(HINTERNET internet, const Text& serverName,
                                             int serverPort, const Text& userName,
                                             const Text& password, DWORD service, DWORD flags,
                                             std::uintptr_t context) {
  std::lock_guard lock(mutex_);
  calls_.push_back("InternetConnectA");
  connects_.push_back(
      {internet, serverName, serverPort, userName, password, service, flags, context});
  return script_.failConnect ? 0 : kConnectionHandle;
}

HINTERNET RecordingWinInet::HttpOpenRequestA(HINTERNET connect, const Text& verb,
                                             const Text& objectName, const Text& version,
                                             const Text& referrer, const char* const* acceptTypes,
                                             DWORD flags, std::uintptr_t context) {
  std::lock_guard lock(mutex_);
  calls_.push_back("HttpOpenRequestA");
  // Only whether acceptTypes was non-null is kept; the array it points to is not read.
  openRequests_.push_back(
      {connect, verb, objectName, version, referrer, acceptTypes != nullptr, flags, context});
  return script_.failOpenRequest ? 0 : kRequestHandle;
}

bool RecordingWinInet::HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                                        const void* optional, DWORD optionalLength) {
  std::lock_guard lock(mutex_);
  calls_.push_back("HttpSendRequestA");
  std::string data;
  // Bytes are copied only for a non-null pointer, while optionalLength is recorded either way.
  if (optional) data.assign(static_cast<const char*>(optional), optionalLength);
  sends_.push_back({request, headers, headersLength, optional != nullptr, data, optionalLength});
  return true;
}

bool RecordingWinInet::InternetReadFile(HINTERNET, void* buffer, DWORD numberOfBytesToRead,
                                        DWORD* numberOfBytesRead) {
  std::lock_guard lock(mutex_);
  calls_.push_back("InternetReadFile");
  // The 0-based index of this read; with failingRead at -1 it never matches, since reads_ starts
  // at 0.
  const int read = reads_++;
  *numberOfBytesRead = 0;
  // The failing read consumes no body bytes, so the next read goes on where the last one left off.
  if (read == script_.failingRead) {
    lastError_ = script_.failingReadError;
    return false;
  }
  // Skips used-up and empty chunks. With chunks {"ab", "", "cd"} and 10 bytes asked: "ab", then
  // past the empty one to "cd". One read never spans two chunks.
  while (chunk_ < script_.bodyChunks.size() && chunkOffset_ == script_.bodyChunks[chunk_].size()) {
    ++chunk_;
    chunkOffset_ = 0;
  }
  // Past the last chunk: success with 0 bytes, the end of the body.
  if (chunk_ == script_.bodyChunks.size()) return true;
  const std::string& data = script_.bodyChunks[chunk_];
  // Asking 3 bytes of chunk "abcde" gives "abc", then "de".
  const std::size_t count = std::min<std::size_t>(numberOfBytesToRead, data.size() - chunkOffset_);
  std::memcpy(buffer, data.data() + chunkOffset_, count);
  chunkOffset_ += count;
  *numberOfBytesRead = static_cast<DWORD>(count);
  return true;
}

bool RecordingWinInet::HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer,
                                      DWORD* bufferLength, DWORD* index) {
  std::lock_guard lock(mutex_);
  calls_.push_back("HttpQueryInfoA");
  // bufferLength is recorded as offered, before it is overwritten below.
  queries_.push_back({request, infoLevel, *bufferLength, index != nullptr});
  // Only the raw CRLF header level is answered; any other level fails with kHeaderNotFound.
  if (!script_.rawHeaders || infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF) {
    lastError_ = kHeaderNotFound;
    return false;
  }
  const std::string& text = *script_.rawHeaders;
  // Room for a terminating NUL is needed: 10 bytes of text need 11. A smaller buffer gets 11 back
  // and is left untouched, so the caller can retry with that size.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (*bufferLength < needed) {
    *bufferLength = needed;
    lastError_ = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  // Copies by size, so NUL bytes inside the header text come through.
  std::memcpy(buffer, text.data(), text.size());
  static_cast<char*>(buffer)[text.size()] = '\0';
  *bufferLength = static_cast<DWORD>(text.size());
  return true;
}

bool RecordingWinInet::InternetCloseHandle(HINTERNET handle) {
  std::lock_guard lock(mutex_);
  calls_.push_back("InternetCloseHandle");
  closes_.push_back(handle);
  return true;
}

bool RecordingWinInet::InternetSetCookieA(const Text& url, const Text& cookieName,
                                          const Text& cookieData) {
  std::lock_guard lock(mutex_);
  calls_.push_back("InternetSetCookieA");
  cookies_.push_back({url, cookieName, cookieData});
  return true;
}

// Successful calls never reset lastError_, so it keeps the error of the most recent failure.
DWORD RecordingWinInet::LastError() {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace lg::test
