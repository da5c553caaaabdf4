// A recording fake of the WinINet-shaped interface: it keeps every call with its arguments and
// answers from a script (failures of the opening calls, body chunks, the raw header text).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wininet.h"

namespace lg::test {

class RecordingWinInet : public WinInet {
 public:
  // The handles it hands out, so tests can check which one each call received.
  static constexpr HINTERNET kInternetHandle = 0x1001;
  static constexpr HINTERNET kConnectionHandle = 0x2002;
  static constexpr HINTERNET kRequestHandle = 0x3003;
  // What LastError gives after a failed query that was not for want of room.
  static constexpr DWORD kHeaderNotFound = 12150;

  struct Script {
    bool failOpen = false;
    bool failConnect = false;
    bool failOpenRequest = false;
    // Each read returns the next bytes of the current chunk, at most as many as asked for.
    std::vector<std::string> bodyChunks;
    // The 0-based read that fails (false, 0 bytes), or -1, and the error it leaves.
    int failingRead = -1;
    DWORD failingReadError = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
    // The raw header text of the response (NUL bytes allowed); none: every query fails.
    std::optional<std::string> rawHeaders;
  };

  struct OpenCall {
    Text agent;
    DWORD accessType;
    Text proxy;
    Text proxyBypass;
    DWORD flags;
  };
  struct ConnectCall {
    HINTERNET internet;
    Text serverName;
    int serverPort;
    Text userName;
    Text password;
    DWORD service;
    DWORD flags;
    std::uintptr_t context;
  };
  struct OpenRequestCall {
    HINTERNET connect;
    Text verb;
    Text objectName;
    Text version;
    Text referrer;
    bool acceptTypesGiven;
    DWORD flags;
    std::uintptr_t context;
  };
  struct SendCall {
    HINTERNET request;
    Text headers;
    DWORD headersLength;
    bool optionalGiven;  // a non-null pointer
    std::string optional;
    DWORD optionalLength;
  };
  struct QueryCall {
    HINTERNET request;
    DWORD infoLevel;
    DWORD bufferLength;  // as offered
    bool indexGiven;
  };
  struct CookieCall {
    Text url;
    Text cookieName;
    Text cookieData;
  };

  RecordingWinInet() = default;
  explicit RecordingWinInet(Script script) : script_(std::move(script)) {}

  // The names of the calls, in the order they were made.
  std::vector<std::string> calls() const;
  std::vector<OpenCall> opens() const;
  std::vector<ConnectCall> connects() const;
  std::vector<OpenRequestCall> openRequests() const;
  std::vector<SendCall> sends() const;
  std::vector<QueryCall> queries() const;
  std::vector<HINTERNET> closes() const;
  std::vector<CookieCall> cookies() const;
  int reads() const;

  HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const Text& proxy,
                          const Text& proxyBypass, DWORD flags) override;
  HINTERNET InternetConnectA(HINTERNET internet, const Text& serverName, int serverPort,
                             const Text& userName, const Text& password, DWORD service, DWORD flags,
                             std::uintptr_t context) override;
  HINTERNET HttpOpenRequestA(HINTERNET connect, const Text& verb, const Text& objectName,
                             const Text& version, const Text& referrer,
                             const char* const* acceptTypes, DWORD flags,
                             std::uintptr_t context) override;
  bool HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                        const void* optional, DWORD optionalLength) override;
  bool InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                        DWORD* numberOfBytesRead) override;
  bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                      DWORD* index) override;
  bool InternetCloseHandle(HINTERNET handle) override;
  bool InternetSetCookieA(const Text& url, const Text& cookieName, const Text& cookieData) override;
  DWORD LastError() override;

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  std::vector<OpenCall> opens_;
  std::vector<ConnectCall> connects_;
  std::vector<OpenRequestCall> openRequests_;
  std::vector<SendCall> sends_;
  std::vector<QueryCall> queries_;
  std::vector<HINTERNET> closes_;
  std::vector<CookieCall> cookies_;
  int reads_ = 0;
  std::size_t chunk_ = 0;        // the current body chunk
  std::size_t chunkOffset_ = 0;  // bytes of it already read
  DWORD lastError_ = 0;
};

}  // namespace lg::test
