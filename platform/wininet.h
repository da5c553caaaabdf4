// The HTTP platform as the transaction worker sees it: the WinINet calls it makes, with their
// names, arguments and constants. The process's implementation runs on libcurl (SystemWinInet);
// tests substitute a recording fake.
#pragma once

#include <cstdint>

#include "text/types.h"

namespace lg {

using HINTERNET = std::uintptr_t;  // 0 = no handle
using DWORD = std::uint32_t;

inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;

inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

class WinInet {
 public:
  virtual ~WinInet() = default;

  virtual HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const Text& proxy,
                                  const Text& proxyBypass, DWORD flags) = 0;
  virtual HINTERNET InternetConnectA(HINTERNET internet, const Text& serverName, int serverPort,
                                     const Text& userName, const Text& password, DWORD service,
                                     DWORD flags, std::uintptr_t context) = 0;
  // acceptTypes: a null-terminated array of texts, or nullptr for none.
  virtual HINTERNET HttpOpenRequestA(HINTERNET connect, const Text& verb, const Text& objectName,
                                     const Text& version, const Text& referrer,
                                     const char* const* acceptTypes, DWORD flags,
                                     std::uintptr_t context) = 0;
  virtual bool HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                                const void* optional, DWORD optionalLength) = 0;
  // Reads at most numberOfBytesToRead body bytes; *numberOfBytesRead is 0 at the end.
  virtual bool InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                                DWORD* numberOfBytesRead) = 0;
  // HTTP_QUERY_RAW_HEADERS_CRLF: the status line and header lines, each ending in CR LF, then an
  // empty line, NUL-terminated. When the buffer is too small: false, *bufferLength set to the size
  // needed (NUL included), the buffer untouched, and LastError() gives ERROR_INSUFFICIENT_BUFFER.
  virtual bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer,
                              DWORD* bufferLength, DWORD* index) = 0;
  virtual bool InternetCloseHandle(HINTERNET handle) = 0;
  virtual bool InternetSetCookieA(const Text& url, const Text& cookieName,
                                  const Text& cookieData) = 0;
  // The error of the calling thread's last failed call (GetLastError).
  virtual DWORD LastError() = 0;
};

// The process's WinINet on libcurl: one network thread, one cookie store.
WinInet& SystemWinInet();

}  // namespace lg
