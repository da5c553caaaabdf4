// The stand-in service's pages, sessions and test hooks, on cpp-httplib.
#include "tools/standin/standin_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "text/codepages.h"

namespace lg::standin {
namespace {

// Name of the cookie that carries the session id: ServeCaptcha sets it for a new session, and
// ServeLogin reads it back to find the code drawn for that session.
constexpr char kSessionCookie[] = "PHPSESSID";
constexpr char kHtml[] = "text/html; charset=utf-8";

// Escapes &, <, > and " but leaves single quotes alone, which is enough here because every
// attribute this file writes is in double quotes.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Returns the value 0 to 15 of one hex digit in either case, or -1, which FormDecode takes to mean
// the escape is broken.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded value: "+" is a space, %XX a byte; a broken escape stays as is.
std::string FormDecode(const std::string& text) {
  // For example, "a+b%41" decodes to "a bA", while a "%4" at the end, or "%zz", is copied through
  // unchanged.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits a form body on '&' and decodes each key and value. A pair with no '=' gets an empty
// value, and an empty body gives an empty map.
std::map<std::string, std::string> ParseForm(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  // The test is <= so that the text after the last '&', even when it is empty, is still looked at
  // once; empty pairs such as "a=1&&b=2" are skipped.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      const std::string key = FormDecode(pair.substr(0, eq));
      // emplace does not overwrite, so when a key appears twice the first value wins.
      fields.emplace(key,
                     eq == std::string::npos ? std::string() : FormDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return fields;
}

// The value of one cookie in a Cookie header ("a=1; b=2"), or empty.
std::string CookieValue(const std::string& header, const std::string& name) {
  // Splits the header on ';' and returns the value of the first pair whose name matches exactly.
  // An empty header, or no match, gives an empty string.
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(start, end - start);
    // Only leading spaces are trimmed, which handles the "; " separators; a name with trailing
    // spaces would not match.
    const std::size_t first = pair.find_first_not_of(' ');
    pair = first == std::string::npos ? std::string() : pair.substr(first);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    start = end + 1;
  }
  return {};
}

// Upper-cases ASCII letters only, so other bytes, including UTF-8 sequences, pass through
// unchanged. ServeLogin uses it to compare captcha codes without regard to case.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The head is left open so that each page can add its own title and meta tags before closing it;
// kSiteFooter closes body and html.
const char kPageTop[] = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
)";

const char kSiteHeader[] = R"(<div class="header">
  <a class="logo" href="/">本地文件网盘</a>
  <ul class="nav"><li><a href="/">首页</a></li><li><a href="/help">帮助中心</a></li><li><a href="/vip">会员服务</a></li></ul>
</div>
)";

const char kSiteFooter[] =
    R"(<div class="footer">本地测试服务 · 仅供 linkgrab 调试使用 · 请勿上传违法内容</div>
</body>
</html>
)";

}  // namespace

// Standard Base64 with '=' padding. Each group of three bytes becomes four characters; for example
// "Ma" gives 0x4D6100, whose 6-bit groups 19, 22 and 4 give "TWE=".
std::string Base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over at the end. Their missing bytes count as zero, and one or two
  // '=' signs pad the output to a multiple of four.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// Keeps the RFC 3986 unreserved characters and writes every other byte as upper-case %XX. For
// example, a space becomes "%20" and the UTF-8 byte 0xE4 becomes "%E4".
std::string PercentEncode(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

namespace {

// The one range of a "Range: bytes=..." value, clipped to the file; nullopt when it cannot be
// satisfied. Several ranges, or a form this server does not know, mean the whole file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseRange(const std::string& value,
                                                                  std::uint64_t size) {
  // The whole file as an inclusive range. For size 0 this is {0, 0}, and ServeDownload then gives
  // length 0 because size is 0.
  const std::pair<std::uint64_t, std::uint64_t> whole{0, size ? size - 1 : 0};
  // Anything that is not a single "bytes=" range falls back to the whole file rather than 416.
  if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return whole;
  const std::string range = value.substr(6);
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos) return whole;
  const std::string from = range.substr(0, dash);
  const std::string to = range.substr(dash + 1);
  auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoull(text);
  };
  // With size 100, "bytes=-10" gives 90-99, and "bytes=-500" is clipped to 0-99. A count of zero,
  // or an empty file, cannot be met.
  if (from.empty()) {  // the last N bytes
    auto count = number(to);
    if (!count || *count == 0 || size == 0) return std::nullopt;
    return std::make_pair(size - std::min(*count, size), size - 1);
  }
  auto first = number(from);
  if (!first) return whole;
  // With size 100, "bytes=100-" starts past the end and gets 416, while "bytes=50-200" is clipped
  // to 50-99.
  if (*first >= size) return std::nullopt;
  std::uint64_t last = size - 1;
  if (!to.empty()) {
    auto end = number(to);
    // A reversed range such as "bytes=20-10", or a non-numeric end, is ignored and the whole file
    // is sent.
    if (!end || *end < *first) return whole;
    last = std::min(*end, size - 1);
  }
  return std::make_pair(*first, last);
}

// FillIn adds the version hash modulo kTenYears to kEpoch2020, so a file's Last-Modified falls
// somewhere in the ten years after that base.
constexpr std::int64_t kEpoch2020 = 1577836800;
constexpr std::uint64_t kTenYears = 10ull * 365 * 24 * 3600;

// FNV-1a of the bytes and a number: what tells one version of a file from another.
std::uint64_t VersionHash(const std::string& bytes, std::uint64_t number) {
  // These are the 64-bit FNV offset basis and prime. Each byte is XORed in, then the hash is
  // multiplied by the prime.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  for (unsigned char c : bytes) mix(c);
  // The number is mixed in low byte first, so the same bytes with a different number hash
  // differently.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(number >> (8 * i)));
  return hash;
}

// Always 16 lower-case digits, zero-padded; for example, 255 gives "00000000000000ff".
std::string Hex(std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 15];
  return text;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), made without the C library's locale.
std::string HttpDate(std::int64_t seconds) {
  // The table starts at Thu because day 0 of the count is a Thursday, so days % 7 indexes it
  // directly.
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Whole days pick the date and weekday; the seconds left over in the day give the hour, minute
  // and second.
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The formatted text is 29 characters, which leaves room in 40.
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[days % 7],
                static_cast<int>(day), kMonths[month - 1], static_cast<int>(year),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

}  // namespace

namespace {

// The port of a socket address, or -1.
int PortOf(const sockaddr_storage& address) {
  // The port comes back in host order for IPv4 and IPv6. Any other family gives -1, which never
  // equals a request's port.
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Resets the connection a request came on (RST, no answer). The server library does not hand
// its handlers the socket, so it is found among the process's descriptors by its two ports; a
// connect() to AF_UNSPEC aborts a TCP connection and leaves the descriptor to its owner, this
// very thread. The search only asks the kernel, through raw system calls: the C library's
// wrappers would count, for a thread checker, as uses of descriptors that other threads (clients
// in the same test process) own.
void ResetConnection(const httplib::Request& req) {
  // The descriptor is closed at the end of the function. If it cannot be opened, nothing is reset
  // and the handler just returns.
  const long dir =
      syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char entries[4096];
  bool found = false;
  long size = 0;
  // Each getdents64 call fills the buffer with as many records as fit; a result of 0 means the
  // end, and a negative one an error.
  while (!found && (size = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
    for (long at = 0; at < size && !found;) {
      // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
      unsigned short length = 0;
      // Reads d_reclen through memcpy because the record's bytes need not be aligned for an
      // unsigned short. The offset is advanced before any continue, so skipped records never stall
      // the loop.
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      // Skips the "." and ".." entries; every other name is a descriptor number.
      if (name[0] < '0' || name[0] > '9') continue;
      const int fd = std::atoi(name);
      if (fd == dir) continue;
      sockaddr_storage local{}, peer{};
      socklen_t localSize = sizeof local, peerSize = sizeof peer;
      // Descriptors that are not connected sockets fail one of these calls and are passed over.
      if (syscall(SYS_getsockname, fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
          syscall(SYS_getpeername, fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        continue;
      }
      // Only the two ports are compared, not the addresses; the server's port together with the
      // client's ephemeral port picks out the connection.
      if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        syscall(SYS_connect, fd, &unspecified, sizeof unspecified);
        found = true;
      }
    }
  }
  syscall(SYS_close, dir);
}

}  // namespace

// Builds the same bytes that ServeDownload sends piece by piece for a file with generatedSize,
// byte i being GeneratedByte(i).
std::string GeneratedContent(std::uint64_t size) {
  std::string content(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) content[i] = GeneratedByte(i);
  return content;
}

// Holds the state that the httplib worker threads and the test-facing methods share, with every
// mutable field guarded by mutex. The handlers take a snapshot under the lock, then work and sleep
// without it.
struct StandinService::Impl {
  // It is mutable so that const readers such as Find and CurrentFaults can lock it.
  mutable std::mutex mutex;
  // Paired with stopping: Stop sets the flag and notifies, so Stall and WaitUntil return early and
  // paced or stalled responses end.
  std::condition_variable stopSignal;
  bool stopping = false;

  std::vector<StandinFile> files;
  std::map<std::string, FileVersion> versions;  // by file id
  Faults faults;
  // The last code drawn for each session. Codes are not removed after a login, so a session's code
  // stays valid until it fetches a new captcha.
  std::map<std::string, std::string> codeBySession;
  std::string latestCode;
  std::string latestSession;
  // A one-shot code that the next captcha request of any session uses instead of a random one.
  std::optional<std::string> nextCode;
  // Called with each drawn captcha, outside the lock.
  std::function<void(const CaptchaDrawn&)> observer;
  std::vector<RecordedRequest> log;
  std::mt19937 rng{std::random_device{}()};
  std::map<std::string, int> downloadsByClient;  // downloads being sent, by client address
  // Downloads turned away because their client was at maxConnections; nothing here resets this
  // count.
  int refusedDownloads = 0;
  int mostDownloadsAtOnce = 0;

  std::string host;
  int port = -1;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;

  // Reads the host and port that Start writes under mutex; the public callers hold the lock around
  // it.
  std::string HostPort() const { return host + ":" + std::to_string(port); }

  // Draws length characters uniformly from the first alphabetSize characters. Both callers hold
  // mutex, since rng is shared.
  std::string RandomToken(std::size_t length, const char* alphabet, std::size_t alphabetSize) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabetSize - 1);
    std::string token;
    for (std::size_t i = 0; i < length; ++i) token += alphabet[pick(rng)];
    return token;
  }

  // Completes a file before it is stored: a random 32-hex-digit hash key and placeholder content
  // where these are empty, plus its ETag and Last-Modified in versions.
  void FillIn(StandinFile& file) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (file.hashKey.empty()) file.hashKey = RandomToken(32, kHex, 16);
    if (file.content.empty()) {
      file.content =
          "linkgrab stand-in file " + file.id + "\n" + file.name + "\n" + file.description + "\n";
    }
    // A generated file is versioned by its size alone, so two generated files of equal size share
    // an ETag. Any other file is versioned by its content, so the validators stay the same across
    // restarts for the same bytes.
    const std::uint64_t hash = file.generatedSize ? VersionHash("generated", file.generatedSize)
                                                  : VersionHash(file.content, 0);
    versions[file.id] =
        FileVersion{"\"" + Hex(hash) + "\"",
                    HttpDate(kEpoch2020 + static_cast<std::int64_t>(hash % kTenYears))};
  }

  // Logs what tests check about a request: its method, its path and query split apart, its body
  // and selected headers. Missing headers are stored as empty strings.
  void Record(const httplib::Request& req) {
    RecordedRequest entry;
    entry.method = req.method;
    // The query is whatever follows the first '?'; without one, the query stays empty and the path
    // is the whole target.
    const std::size_t mark = req.target.find('?');
    entry.path = req.target.substr(0, mark);
    if (mark != std::string::npos) entry.query = req.target.substr(mark + 1);
    entry.body = req.body;
    entry.cookie = req.get_header_value("Cookie");
    entry.range = req.get_header_value("Range");
    entry.referer = req.get_header_value("Referer");
    entry.userAgent = req.get_header_value("User-Agent");
    entry.ifRange = req.get_header_value("If-Range");
    entry.contentType = req.get_header_value("Content-Type");
    entry.contentLength = req.get_header_value("Content-Length");
    // The headers are copied before the lock is taken, so it is held only for the push.
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(entry));
  }

  // Waits ms milliseconds, or less when the service stops.
  void Stall(int ms) {
    // A zero or negative delay returns at once without taking the lock. If stopping is already
    // set, the predicate ends the wait immediately.
    if (ms <= 0) return;
    std::unique_lock<std::mutex> lock(mutex);
    stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // Waits until the time given, or less when the service stops; false when it stops.
  bool WaitUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_until with a predicate returns the predicate's value, which is true when stopping, so
    // negating it gives true only when the time came.
    return !stopSignal.wait_until(lock, until, [this] { return stopping; });
  }

  // A copy taken under the lock, so that a handler sees one consistent set even if SetFaults runs
  // while it is working.
  Faults CurrentFaults() const {
    std::lock_guard<std::mutex> lock(mutex);
    return faults;
  }

  // Returns a copy, so the handler can use the file without the lock even if SetFiles replaces the
  // list.
  std::optional<StandinFile> Find(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const StandinFile& f : files) {
      if (f.id == id) return f;
    }
    return std::nullopt;
  }

  // The address the answer page links to, on the host the client asked for.
  std::string PlainAddress(const StandinFile& file, const std::string& hostHeader) const {
    // With a Host header such as "host:port", the link points back at whatever name the client
    // used; without one, it falls back to the bound host and port. The id and name are
    // percent-encoded as path segments.
    const std::string where = hostHeader.empty() ? HostPort() : hostHeader;
    return "http://" + where + "/download/" + PercentEncode(file.id) + "/" +
           PercentEncode(file.name);
  }

  // Sends the file page whose form posts file_id, hash_key and randcode to ServeLogin, and whose
  // image fetches the captcha from ServeCaptcha.
  void ServePage(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    const Faults f = CurrentFaults();
    // The request is logged before the stall, so a test can see it arrived while its answer is
    // still held back. An override body replaces the page even for unknown ids.
    Stall(f.pageStallMs);
    if (f.pageBodyOverride) {
      res.set_content(*f.pageBodyOverride, kHtml);
      return;
    }
    // The id is the capture group from the "/file/([^/]*)" route registered in Start.
    const std::string id = req.matches[1];
    const std::optional<StandinFile> file = Find(id);
    if (!file) {
      res.status = 404;
      res.set_content(std::string(kPageTop) +
                          "<title>文件不存在 - 本地文件网盘</title>\n</head>\n<body>\n" +
                          kSiteHeader +
                          "<div class=\"notice\">\n  <h2>文件不存在或已被删除</h2>\n"
                          "  <p>您访问的文件链接无效，请检查地址是否正确。</p>\n</div>\n" +
                          kSiteFooter,
                      kHtml);
      return;
    }
    const std::string name = HtmlEscape(file->name);
    std::string page = kPageTop;
    page += "<title>" + name + " - 本地文件网盘</title>\n";
    page += "<meta name=\"keywords\" content=\"" + name + ",网盘,免费下载\" />\n";
    // pageWithoutMarkers drops both the description meta tag and the hidden hash_key field.
    // Without hash_key, a login from this page fails the hash_key check.
    if (!f.pageWithoutMarkers) {
      page += "<meta name=\"description\" content=\"" + HtmlEscape(file->description) + "\" />\n";
    }
    page += "<link rel=\"stylesheet\" href=\"/static/style.css\" />\n</head>\n<body>\n";
    page += kSiteHeader;
    page += "<div class=\"file-info\">\n  <h1>" + name + "</h1>\n";
    const std::uint64_t size = file->generatedSize ? file->generatedSize : file->content.size();
    page +=
        "  <table>\n    <tr><td>文件大小：</td><td>" + std::to_string(size) + " 字节</td></tr>\n";
    page += "    <tr><td>文件说明：</td><td>" + HtmlEscape(file->description) + "</td></tr>\n";
    page += "  </table>\n</div>\n";
    page += "<div class=\"download-box\">\n";
    page += "  <form name=\"guest_login\" action=\"/guest_loginV2.php\" method=\"post\">\n";
    page +=
        "    <input type=\"hidden\" name=\"file_id\" value=\"" + HtmlEscape(file->id) + "\"/>\n";
    if (!f.pageWithoutMarkers) {
      page += "    <input type=\"hidden\" name=\"hash_key\" value=\"" + HtmlEscape(file->hashKey) +
              "\"/>\n";
    }
    page += "    <p>请输入验证码：<input type=\"text\" name=\"randcode\" maxlength=\"4\" />\n";
    // The captcha image is fetched with the file id as fid, which ServeCaptcha passes to the
    // observer in CaptchaDrawn.
    page += "    <img id=\"randcode_img\" src=\"/randcodeV2.php?fid=" + PercentEncode(file->id) +
            "&amp;rand=\" alt=\"验证码\" title=\"看不清？点击换一张\" /></p>\n";
    page +=
        "    <input type=\"image\" name=\"Comfirm\" src=\"/static/download.gif\" alt=\"免费下载\" "
        "/>\n";
    page +=
        "  </form>\n  <p "
        "class=\"tip\">提示：普通用户需输入验证码后下载，会员可直接高速下载。</p>\n";
    page += "</div>\n";
    page += kSiteFooter;
    res.set_content(page, kHtml);
  }

  // Draws a new code for the caller's session, creating the session if the request carries no
  // cookie, and answers with the picture.
  void ServeCaptcha(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    const Faults f = CurrentFaults();
    Stall(f.captchaStallMs);

    // An unknown but non-empty cookie value is reused as the session id, and no new cookie is set
    // for it.
    std::string session = CookieValue(req.get_header_value("Cookie"), kSessionCookie);
    const bool newSession = session.empty();
    CaptchaDrawn drawn;
    std::uint32_t seed = 0;
    std::function<void(const CaptchaDrawn&)> notify;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (newSession) {
        static constexpr char kAlnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        session = RandomToken(26, kAlnum, sizeof kAlnum - 1);
      }
      std::string code;
      // A code set with SetNextCode is used once, then cleared, so later requests get random codes
      // again.
      if (nextCode) {
        code = std::move(*nextCode);
        nextCode.reset();
      } else {
        code = RandomToken(4, kCaptchaAlphabet, sizeof kCaptchaAlphabet - 1);
      }
      codeBySession[session] = code;
      latestCode = code;
      latestSession = session;
      // The drawing seed comes from the shared rng under the lock, so two pictures of the same
      // code still differ.
      seed = static_cast<std::uint32_t>(rng());
      drawn = {session, req.get_param_value("fid"), code};
      // The observer is copied under the lock and called after releasing it, so it can call back
      // into StandinService, whose methods take the same non-recursive mutex.
      notify = observer;
    }
    if (notify) notify(drawn);

    // The cookie is only sent when a session was created, which ties the code to that cookie.
    if (newSession) {
      res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; path=/");
    }
    res.set_header("Cache-Control", "no-store, no-cache, must-revalidate");
    if (f.captchaNotAnImage) {
      res.set_content("\x89PNG but not really a picture", "image/png");
      return;
    }
    const std::string picture = DrawCaptcha(drawn.code, f.captchaFormat, seed);
    // The content type follows the picture's first bytes: data starting with "GIF" is labelled
    // GIF, and anything else PNG.
    const bool gif = picture.compare(0, 3, "GIF") == 0;
    res.set_content(picture, gif ? "image/gif" : "image/png");
  }

  // Checks a guest login against the code drawn for the session. On success, it lists download
  // anchors whose addresses are encoded in the ways that ServeDownload's clients must decode.
  void ServeLogin(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    const Faults f = CurrentFaults();
    Stall(f.loginStallMs);
    if (f.answerBodyOverride) {
      res.set_content(*f.answerBodyOverride, kHtml);
      return;
    }

    // The form fields are read from the url-encoded body, and a missing field reads as an empty
    // string.
    const std::map<std::string, std::string> form = ParseForm(req.body);
    auto field = [&form](const char* key) {
      auto it = form.find(key);
      return it == form.end() ? std::string() : it->second;
    };
    const std::string fileId = field("file_id");
    const std::optional<StandinFile> file = Find(fileId);
    const std::string session = CookieValue(req.get_header_value("Cookie"), kSessionCookie);
    std::optional<std::string> expected;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = codeBySession.find(session);
      // An empty session never matches, even if codeBySession has an entry under the empty key.
      if (!session.empty() && it != codeBySession.end()) expected = it->second;
    }

    std::string failure;
    // The checks run in order and the first failure wins: no session code, then an unknown file or
    // a wrong hash_key, then a wrong code.
    if (!expected) {
      failure = "会话已过期，请刷新页面后重新获取验证码。";
    } else if (!file || field("hash_key") != file->hashKey) {
      failure = "下载参数错误，请返回文件页面重新操作。";
    } else if (UpperAscii(field("randcode")) != UpperAscii(*expected)) {
      failure = "验证码输入错误，请返回重新输入。";
    }

    std::string page = kPageTop;
    if (!failure.empty()) {
      page += "<title>下载失败 - 本地文件网盘</title>\n</head>\n<body>\n";
      page += kSiteHeader;
      page += "<div class=\"notice\">\n  <h2>下载失败</h2>\n  <p>" + failure +
              "</p>\n  <p><a href=\"javascript:history.back()\">返回上一页</a></p>\n</div>\n";
      page += kSiteFooter;
      res.set_content(page, kHtml);
      return;
    }

    // Built from the Host header the client sent, so the download link goes back to the same
    // address the client used.
    const std::string plain = PlainAddress(*file, req.get_header_value("Host"));
    const std::string anchored = f.plainAddressOverride.value_or(plain);
    const std::string name = HtmlEscape(file->name);
    page += "<title>" + name + " - 下载地址 - 本地文件网盘</title>\n</head>\n<body>\n";
    page += kSiteHeader;
    page +=
        "<div class=\"down-list\">\n  <h2>" + name + "</h2>\n  <p>请选择下载方式：</p>\n  <ul>\n";
    if (!f.omitPlainAnchor) {
      // The plain anchor's href holds the address in Base64 rather than as a usable link, and
      // plainAddressOverride changes only this anchor.
      page += "    <li><a class=\"local\" href=\"" + Base64Encode(anchored) +
              "\" id=\"local_free_down\" target=\"_blank\" onclick=\"return DecodeHref(this)\">"
              "普通下载</a></li>\n";
    }
    if (!f.omitThunderAnchor) {
      // The thunder and flashget anchors are always built from the real plain address, even when
      // the plain anchor is overridden.
      page += "    <li><a href=\"#\" class=\"thunder\" thunderHref=\"" + ThunderAddress(plain) +
              "\">迅雷不限速下载</a></li>\n";
    }
    if (!f.omitFlashgetAnchor) {
      page +=
          "    <li><a href=\"#\" class=\"flashget\" onclick=\"return Flashget_SetHref(this)\" "
          "fg=\"" +
          FlashgetAddress(plain, file->id) + "\">快车不限速下载</a></li>\n";
    }
    page += "  </ul>\n  <p class=\"tip\">下载地址有效期为 2 小时，过期请重新获取。</p>\n</div>\n";
    page += kSiteFooter;
    res.set_content(page, kHtml);
  }

  // Sends a file, or one byte range of it, while applying the connection cap, refusals, cuts,
  // stalls, pacing and header settings from the current Faults. Each running download is counted
  // per client until its response is released.
  void ServeDownload(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    // httplib would cut ranges out of the body on its own, in ways a real server does not (a 200
    // with Content-Range); this handler answers ranges itself.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The id is the first path segment after "/download/". The name segment that follows is not
    // checked.
    const std::optional<StandinFile> file = Find(req.matches[1]);
    if (!file) {
      res.status = 404;
      res.set_content("404 Not Found\n", "text/plain; charset=utf-8");
      return;
    }
    Faults f;
    bool cut = false;
    bool overCap = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The cap and the cut are decided under one lock, so two downloads that arrive together
      // cannot both take the last slot or the same cut.
      f = faults;
      const int running = downloadsByClient[req.remote_addr];
      overCap = f.maxConnections > 0 && running >= f.maxConnections;
      if (overCap) ++refusedDownloads;
      // The cut is taken from the live faults, not the copy, so each cut applies to exactly one
      // download and faults() shows how many are left.
      if (!overCap && faults.cutNextDownloads > 0) {
        --faults.cutNextDownloads;
        cut = true;
      }
    }
    // refusalStatus 0 drops the connection with a reset and no response at all. Such a refused
    // download is never counted as running.
    if (overCap && f.refusalStatus == 0) {
      ResetConnection(req);
      return;
    }
    if (overCap && f.refusalStatus != 200) {
      res.status = f.refusalStatus;
      res.set_content("Too many connections\n", "text/plain; charset=utf-8");
      return;
    }
    // Over the cap with 200: the whole file, as a server that ignores the range would send it.
    const bool ignoreRange = overCap;
    // An override wins over the disposition choice. The GBK form writes the name's raw GBK bytes
    // inside the quotes.
    if (f.dispositionOverride) {
      res.set_header("Content-Disposition", *f.dispositionOverride);
    } else if (f.disposition == Disposition::kUtf8) {
      res.set_header("Content-Disposition",
                     "attachment; filename*=UTF-8''" + PercentEncode(file->name));
    } else if (f.disposition == Disposition::kGbk) {
      res.set_header("Content-Disposition",
                     "attachment; filename=\"" + Utf8ToGbk(Text(file->name)).bytes() + "\"");
    }
    const std::uint64_t size = file->generatedSize ? file->generatedSize : file->content.size();
    std::uint64_t first = 0;
    std::uint64_t last = size ? size - 1 : 0;
    FileVersion version;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // operator[] gives a default, empty FileVersion if the id has no entry.
      version = versions[file->id];
    }
    if (!f.omitEtag) res.set_header("ETag", version.etag);
    if (!f.omitLastModified) res.set_header("Last-Modified", version.lastModified);
    // A range holds only for the version the client names in If-Range; another gets the whole
    // file (an ETag compares strongly, a date exactly).
    const bool rangeHolds =
        !req.has_header("If-Range") ||
        (!f.omitEtag && req.get_header_value("If-Range") == version.etag) ||
        (!f.omitLastModified && req.get_header_value("If-Range") == version.lastModified);
    // A range is honoured only when ranges are not refused, the body is not chunked, the client is
    // under its cap, and any If-Range still matches.
    if (!f.refuseRanges && !f.chunkedDownload && !ignoreRange && req.has_header("Range") &&
        rangeHolds) {
      const std::optional<std::pair<std::uint64_t, std::uint64_t>> range =
          ParseRange(req.get_header_value("Range"), size);
      if (!range) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      first = range->first;
      last = range->second;
      // longestRange shortens the answer but keeps its start; for example, a request for 0-99999
      // with longestRange 1000 gets 0-999, and the Content-Range says so.
      if (f.longestRange > 0) last = std::min(last, first + f.longestRange - 1);
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                          std::to_string(last) + "/" + std::to_string(size));
    } else {
      res.status = 200;
    }
    res.set_header("Accept-Ranges", f.refuseRanges ? "none" : "bytes");
    // An empty file gives length 0, which the {0, 0} range alone would not.
    const std::uint64_t length = size ? last - first + 1 : 0;
    // This download counts against the client's cap until its response is gone (sent whole, or
    // given up when the client left).
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Counted only once a body is sure to be sent. The refused branches above return before this
      // point, so they never need a release.
      const int running = ++downloadsByClient[req.remote_addr];
      mostDownloadsAtOnce = std::max(mostDownloadsAtOnce, running);
    }
    // httplib calls this when the response is finished or abandoned. The entry is erased at zero,
    // so the map holds only clients with downloads running.
    auto release = [this, client = req.remote_addr](bool) {
      std::lock_guard<std::mutex> lock(mutex);
      if (--downloadsByClient[client] == 0) downloadsByClient.erase(client);
    };
    // With a rate, pieces are small enough that the pace is even, and each waits for its time.
    const std::uint64_t rate = f.ratePerConnection;
    // Without a rate, pieces are 64 KiB. With one, a piece is a 64th of a second's worth, clamped
    // to 1 KiB to 64 KiB; for example, 1,000,000 B/s gives 15,625 bytes, and 32,000 B/s gives 500,
    // raised to 1,024.
    const std::uint64_t pieceSize =
        rate == 0 ? 64u << 10 : std::clamp<std::uint64_t>(rate / 64, 1024, 64u << 10);
    // Shared between calls of the provider, so the pace is measured from the first piece sent, not
    // from when the response was made.
    auto paceStart = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    // The body is made piece by piece as it is sent; cut and stall act halfway.
    auto provide = [this, file, first, length, cut, stallMs = f.stallDownloadMs, rate, pieceSize,
                    paceStart](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= length) return false;
      if (rate > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!*paceStart) *paceStart = now;
        // The byte at offset is due offset/rate seconds after the start; for example, at 100,000
        // B/s, offset 50,000 is due at 500,000 µs. A false from WaitUntil means the service is
        // stopping, so the response is ended.
        const auto due = **paceStart + std::chrono::microseconds(offset * 1000000 / rate);
        if (due > now && !WaitUntil(due)) return false;
      }
      // For a length of 1,000, half is 500. With length 1, half is 0, and the halfway cut or stall
      // is skipped.
      const std::uint64_t half = length / 2;
      const bool halfway = (cut || stallMs > 0) && half > 0;
      if (halfway && offset == half) {
        if (cut) return false;
        Stall(stallMs);
      }
      std::uint64_t end = std::min<std::uint64_t>(length, offset + pieceSize);
      // Pieces before the middle end exactly at half, so one call is made with offset == half,
      // where a cut ends the body after 500 bytes or a stall pauses it.
      if (halfway && offset < half) end = std::min(end, half);
      std::string piece;
      if (file->generatedSize) {
        piece.resize(end - offset);
        // Generated bytes are indexed by their position in the whole file, first + i, so a range
        // carries the same bytes as the matching part of a full download.
        for (std::uint64_t i = offset; i < end; ++i) piece[i - offset] = GeneratedByte(first + i);
      } else {
        piece = file->content.substr(first + offset, end - offset);
      }
      return sink.write(piece.data(), piece.size());
    };
    // The chunked provider is not handed a meaningful offset, so sent tracks how much has gone
    // out. Each call sends one piece, then done() once length is reached.
    if (f.chunkedDownload) {
      auto sent = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider(
          "application/octet-stream",
          [provide, sent, length](std::size_t, httplib::DataSink& sink) {
            if (*sent >= length) {
              sink.done();
              return true;
            }
            const std::size_t before = *sent;
            // The piece provide writes is counted through a sink of our own.
            httplib::DataSink counter;
            bool ok = true;
            // Only write is set on this sink: provide only writes. Its result is kept in ok, so a
            // failed write to the client ends the response too.
            counter.write = [&](const char* data, std::size_t n) {
              *sent += n;
              ok = sink.write(data, n);
              return ok;
            };
            if (!provide(before, counter)) return false;
            return ok;
          },
          release);
    } else {
      // httplib knows the length here and passes the offset of the next byte it needs, which
      // provide uses directly.
      res.set_content_provider(
          static_cast<std::size_t>(length), "application/octet-stream",
          [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return provide(offset, sink);
          },
          release);
    }
  }

  // Catches every GET and POST that no other route takes; it is logged like the rest, so tests can
  // see stray requests.
  void ServeUnknown(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    res.status = 404;
    res.set_content(std::string(kPageTop) + "<title>404 - 页面不存在</title>\n</head>\n<body>\n" +
                        "<h1>404 页面不存在</h1>\n</body>\n</html>\n",
                    kHtml);
  }
};

// The default files go through SetFiles, so they get hash keys and versions like any other file.
StandinService::StandinService() : impl_(std::make_unique<Impl>()) {
  SetFiles(DefaultFiles());
}

// Stopping first lets the listener thread and the workers finish before Impl is destroyed.
StandinService::~StandinService() {
  Stop();
}

// Three fixed files with ids and names in the page's language; SetFiles runs FillIn on them.
std::vector<StandinFile> StandinService::DefaultFiles() {
  return {
      {"7f3a9c21", "项目资料汇总（第二版）.zip",
       "项目资料汇总（第二版）.zip 文件大小：12.4 MB 上传时间：2024-03-18 分享者：小王的网盘", "",
       ""},
      {"b58e0d64", "春节旅行照片.rar",
       "春节旅行照片.rar 共 86 张照片，含杭州西湖、苏州园林。上传时间：2024-02-15", "", ""},
      {"c0ffee42", "毕业论文模板.docx", "毕业论文模板.docx 中文排版规范，含目录与参考文献格式说明",
       "", ""},
  };
}

// Returns the bound port, or -1 if the service is already running or binding fails. Port 0 asks
// for any free port.
int StandinService::Start(const std::string& host, int port) {
  if (impl_->server) return -1;
  // Qt loads its image plugins on first use and ties them to the thread that loaded them. Without
  // a Qt application, plugins first loaded on a server thread that has since ended corrupt the
  // heap when Qt's globals are torn down at exit, so load them here, on the starting thread.
  DrawCaptcha("2345", CaptchaFormat::kPng, 1);
  DrawCaptcha("2345", CaptchaFormat::kGif, 1);
  // The server is only stored in impl_ once binding has worked, so a failed Start leaves running()
  // false.
  auto server = std::make_unique<httplib::Server>();
  // Enough workers that stalled pages do not hold up the other clients of a benchmark.
  server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // A short keep-alive lets Stop() return soon even when a client keeps its connection open.
  server->set_keep_alive_timeout(1);
  // Replies go out at once: with Nagle's algorithm a reused connection waits for the client's
  // delayed acknowledgement (about 40 ms) before the end of each reply.
  server->set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, which lets a second stand-in share a busy port unnoticed.
  server->set_socket_options([](int sock) {
    // Only SO_REUSEADDR is set, so a restart can reuse a port held in TIME_WAIT.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Impl* impl = impl_.get();
  // httplib tries the routes in the order they were registered, so the specific paths must come
  // before the ".*" catch-alls.
  server->Get(R"(/file/([^/]*))", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->ServePage(req, res);
  });
  server->Get("/randcodeV2.php", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->ServeCaptcha(req, res);
  });
  server->Post("/guest_loginV2.php", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->ServeLogin(req, res);
  });
  server->Get(R"(/download/([^/]*)/.*)",
              [impl](const httplib::Request& req, httplib::Response& res) {
                impl->ServeDownload(req, res);
              });
  auto unknown = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->ServeUnknown(req, res);
  };
  server->Get(".*", unknown);
  server->Post(".*", unknown);

  // bind_to_any_port returns the port it got, or a value that is not positive on failure.
  int bound = -1;
  if (port == 0) {
    bound = server->bind_to_any_port(host);
  } else if (server->bind_to_port(host, port)) {
    bound = port;
  }
  if (bound <= 0) return -1;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // stopping is cleared so that, after a Stop and a new Start, stalls and paced downloads wait
    // their full time again.
    impl_->stopping = false;
    impl_->host = host;
    impl_->port = bound;
  }
  httplib::Server* raw = server.get();
  impl_->server = std::move(server);
  auto listenerDone = std::make_shared<std::atomic<bool>>(false);
  // listenerDone is set when listen_after_bind returns, so the wait below also ends if the accept
  // loop exits without ever running.
  impl_->listener = std::thread([raw, listenerDone] {
    raw->listen_after_bind();
    *listenerDone = true;
  });
  // stop() is ignored until the accept loop runs, so wait for it.
  while (!raw->is_running() && !*listenerDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

// Does nothing if the service is not running. Setting stopping and notifying before server->stop
// wakes handlers that are stalled or pacing, so their workers can finish and the join below can
// return.
void StandinService::Stop() {
  if (!impl_->server) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopSignal.notify_all();
  impl_->server->stop();
  impl_->listener.join();
  // Dropping the server makes running() false and lets Start be called again.
  impl_->server.reset();
}

// Reads the pointer without the lock, so it is meant for the thread that calls Start and Stop.
bool StandinService::running() const {
  return impl_->server != nullptr;
}

int StandinService::port() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->port;
}

std::string StandinService::hostPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->HostPort();
}

std::string StandinService::PageUrl(const std::string& fileId) const {
  return "http://" + hostPort() + "/file/" + fileId;
}

// The versions are cleared and rebuilt, so they hold only the new files. FillIn works on the
// caller's copies, so the filled-in hash keys and content are what gets stored.
void StandinService::SetFiles(std::vector<StandinFile> files) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->versions.clear();
  for (StandinFile& f : files) impl_->FillIn(f);
  impl_->files = std::move(files);
}

std::vector<StandinFile> StandinService::files() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->files;
}

std::optional<StandinFile> StandinService::FindFile(const std::string& id) const {
  return impl_->Find(id);
}

// Gives the ETag and Last-Modified that ServeDownload sends for the file, or nullopt for an
// unknown id.
std::optional<FileVersion> StandinService::VersionOfFile(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto found = impl_->versions.find(id);
  if (found == impl_->versions.end()) return std::nullopt;
  return found->second;
}

// The address on the bound host and port, as if the client had sent no Host header.
std::string StandinService::PlainAddress(const StandinFile& file) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->PlainAddress(file, "");
}

// The address is wrapped in "AA" and "ZZ" before the Base64, so a client must strip both after
// decoding.
std::string StandinService::ThunderAddress(const std::string& plainAddress) {
  return "thunder://" + Base64Encode("AA" + plainAddress + "ZZ");
}

// The file id is appended after the Base64 as it is, with no encoding.
std::string StandinService::FlashgetAddress(const std::string& plainAddress,
                                            const std::string& fileId) {
  return "flashget://" + Base64Encode("[FLASHGET]" + plainAddress + "[FLASHGET]") + "&" + fileId;
}

// The code drawn most recently for any session, so with several clients it may belong to another
// session.
std::string StandinService::latestCode() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->latestCode;
}

std::string StandinService::latestSession() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->latestSession;
}

std::optional<std::string> StandinService::CodeForSession(const std::string& session) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->codeBySession.find(session);
  if (it == impl_->codeBySession.end()) return std::nullopt;
  return it->second;
}

// Applies to the next captcha request from any session, then is cleared.
void StandinService::SetNextCode(std::string code) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->nextCode = std::move(code);
}

// Replaces any earlier observer; an empty function stops the calls.
void StandinService::SetCaptchaObserver(std::function<void(const CaptchaDrawn&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

Faults StandinService::faults() const {
  return impl_->CurrentFaults();
}

// Replaces every setting at once, including the count of downloads still to cut.
void StandinService::SetFaults(Faults faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults = std::move(faults);
}

// Returns a copy of the log, in the order the handlers recorded the requests.
std::vector<RecordedRequest> StandinService::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

void StandinService::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

// Sums the downloads running for all clients; the map keeps no zero entries.
int StandinService::runningDownloads() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  int running = 0;
  for (const auto& [client, count] : impl_->downloadsByClient) running += count;
  return running;
}

int StandinService::refusedDownloads() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->refusedDownloads;
}

// The highest number of downloads any one client had running at once, since nothing here resets
// it.
int StandinService::mostDownloadsAtOnce() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->mostDownloadsAtOnce;
}

}  // namespace lg::standin
