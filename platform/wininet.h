// The HTTP platform as the transaction worker sees it: the WinINet calls it makes, with their
// names, arguments and constants. The process's implementation runs on libcurl (SystemWinInet);
// tests substitute a recording fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Errors that LastError() reports.
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;  // StopThread or a close
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;  // more than 10 redirects
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
// linkgrab's own: the response's body passed 64 MiB or its header block 256 KiB. The exchange
// has failed: reads give no more bytes, and the bytes already read must be dropped too.
inline constexpr DWORD ERROR_RESPONSE_TOO_LARGE = 12900;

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
  // Sends the request and waits for the final response's header block (redirects followed
  // unless the request's flags say not to). False when no response came (LastError says why).
  // headersLength: the bytes of headers to use; (DWORD)-1 for all of them.
  virtual bool HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                                const void* optional, DWORD optionalLength) = 0;
  // Reads at most numberOfBytesToRead body bytes, waiting for the first of them;
  // *numberOfBytesRead is 0 at the end. When the exchange fails (a reset, a cancellation, a
  // limit) the bytes that came before it are read first, then the call returns false with 0
  // bytes; ERROR_RESPONSE_TOO_LARGE means the whole body is void.
  virtual bool InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                                DWORD* numberOfBytesRead) = 0;
  // HTTP_QUERY_RAW_HEADERS_CRLF: the status line and header lines, each ending in CR LF, then an
  // empty line, NUL-terminated. When the buffer is too small: false, *bufferLength set to the size
  // needed (NUL included), the buffer untouched, and LastError() gives ERROR_INSUFFICIENT_BUFFER.
  virtual bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                              DWORD* index) = 0;
  virtual bool InternetCloseHandle(HINTERNET handle) = 0;
  virtual bool InternetSetCookieA(const Text& url, const Text& cookieName,
                                  const Text& cookieData) = 0;
  // The error of the calling thread's last failed call (GetLastError).
  virtual DWORD LastError() = 0;
};

// The process's WinINet on libcurl: one network thread, one cookie store. It lives until the
// process ends. StartHttpLayer (platform/network_options.h) makes it at start-up with the user's
// options; without that, the first call makes it with the defaults.
WinInet& SystemWinInet();

// Settings of a libcurl WinINet. SystemWinInet uses the defaults; tests make instances of their
// own (each with its own network thread and cookie store) to trust a test certificate or to
// reach a time-out sooner.
struct CurlWinInetOptions {
  long connectTimeoutMs = 15000;
  std::string caFile;  // PEM file of the CAs to trust; empty: the system's CA store
  // The libcurl to load on first use; empty: the system's (libcurl.so.4). When it cannot be
  // loaded, InternetOpenA fails with ERROR_INTERNET_INTERNAL_ERROR.
  std::string curlLibrary;
  // The user's proxy setting (platform/network_options.h) for every transfer without a proxy of
  // its own: empty = the environment's, "direct", "http://host:port" or "socks5h://host:port".
  std::string proxy;
  // Names given addresses without asking a resolver, in curl's "name:port:address" form, so that
  // tests reach loopback servers under names of their choosing.
  std::vector<std::string> resolve;
};

class CurlWinInet : public WinInet {
 public:
  // The cookies of this instance's store, one line each in curl's Netscape format
  // (domain, subdomains, path, secure, expiry, name, value; separated by tabs).
  virtual std::vector<std::string> CookieLines() = 0;
};

std::unique_ptr<CurlWinInet> MakeCurlWinInet(const CurlWinInetOptions& options = {});

}  // namespace lg
