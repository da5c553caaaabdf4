// linkgrab-standin: a local imitation of the file-hosting service, so that linkgrab can do its
// whole job on loopback. Tests start it in-process; tools/linkgrab-standin.cpp wraps it as a
// program. All pages are UTF-8.
//
//   GET  /file/<id>                        download page (description meta tag, hidden hash_key)
//   GET  /randcodeV2.php?fid=<id>&rand=..  captcha picture (PNG or GIF), sets PHPSESSID when absent
//   POST /guest_loginV2.php                form file_id, hash_key, randcode, Comfirm.x, Comfirm.y;
//                                          the answer page with the three address anchors, or a
//                                          page without them
//   GET  /download/<id>/<name>             the file itself, with single byte ranges
//                                          ("Range: bytes=N-" or "bytes=N-M" answer 206), an
//                                          ETag and a Last-Modified date; a range whose
//                                          If-Range names another version gets the whole file
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lg::standin {

struct StandinFile {
  std::string id;
  std::string name;         // UTF-8
  std::string description;  // UTF-8, put into the page's description meta tag
  std::string hashKey;      // the hidden form value; generated when left empty
  std::string content;      // body of /download/<id>/...; generated when left empty
  // When not 0: the body is this many bytes of GeneratedByte() instead of content, made as it
  // is sent (for large files that should not sit in memory).
  std::uint64_t generatedSize = 0;
};

// What /download/... tells one version of a file by: made from its body, so that other bytes
// give other ones.
struct FileVersion {
  std::string etag;          // "<hex>", quotes included
  std::string lastModified;  // an HTTP date
};

// Byte i of a generated body.
inline char GeneratedByte(std::uint64_t i) {
  return static_cast<char>((i * 2654435761u >> 11) ^ (i >> 8));
}
std::string GeneratedContent(std::uint64_t size);

// How /download/... names its file.
enum class Disposition {
  kUtf8,  // attachment; filename*=UTF-8''<percent-encoded UTF-8>
  kGbk,   // attachment; filename="<GBK bytes>"
  kNone,  // no Content-Disposition line
};

// One request as the service received it.
struct RecordedRequest {
  std::string method;
  std::string path;           // as sent, without the query
  std::string query;          // raw text after "?", empty when none
  std::string body;           // raw bytes
  std::string cookie;         // the Cookie header, empty when none
  std::string range;          // the Range header, empty when none
  std::string referer;        // the Referer header, empty when none
  std::string userAgent;      // the User-Agent header, empty when none
  std::string ifRange;        // the If-Range header, empty when none
  std::string contentType;    // the Content-Type header, empty when none
  std::string contentLength;  // the Content-Length header as sent, empty when none
};

// One captcha as drawn.
struct CaptchaDrawn {
  std::string session;  // PHPSESSID value
  std::string fileId;   // the fid query value, percent-decoded
  std::string code;     // 4 characters from kCaptchaAlphabet
};

enum class CaptchaFormat { kPng, kGif };

// Switches to make the service misbehave. All off by default.
struct Faults {
  int pageStallMs = 0;              // wait before answering /file/<id>
  int captchaStallMs = 0;           // wait before answering /randcodeV2.php
  int loginStallMs = 0;             // wait before answering /guest_loginV2.php
  bool pageWithoutMarkers = false;  // download page without the meta tag and the hash_key input
  CaptchaFormat captchaFormat = CaptchaFormat::kPng;
  bool captchaNotAnImage = false;  // captcha answer is bytes no decoder reads
  bool omitPlainAnchor = false;    // successful answer page without the plain-address anchor
  bool omitThunderAnchor = false;
  bool omitFlashgetAnchor = false;
  // Address base64-encoded into the plain anchor instead of the real one (e.g. a short one).
  std::optional<std::string> plainAddressOverride;
  // Served as they are instead of the download page / the login answer, whatever the request.
  std::optional<std::string> pageBodyOverride;
  std::optional<std::string> answerBodyOverride;
  // File downloads.
  Disposition disposition = Disposition::kUtf8;
  std::optional<std::string> dispositionOverride;  // sent as the header's value, bytes as they are
  bool refuseRanges = false;     // answer a range request with 200 and the whole file
  bool chunkedDownload = false;  // send the file chunked, without Content-Length
  int cutNextDownloads = 0;      // this many downloads send half their body, then close
  int stallDownloadMs = 0;       // wait halfway through each download's body
  bool omitEtag = false;         // send no ETag with a file (If-Range then takes the date)
  bool omitLastModified = false;
  // What a file host does to its guests: each download's body is sent at no more than this many
  // bytes per second (0: as fast as it goes), and one client address may fetch at most this many
  // downloads at once (0: any number). A download over that cap gets refusalStatus (403, 429,
  // 503 ...), or 200 with the whole file when it asked for a range, or, for 0, a TCP reset
  // before any answer.
  std::uint64_t ratePerConnection = 0;
  int maxConnections = 0;
  int refusalStatus = 503;
  // When not 0: a range request gets at most this many bytes (a shorter range, as its
  // Content-Range says), as servers that send large files in pieces do.
  std::uint64_t longestRange = 0;
};

// Characters a captcha code is drawn from: no 0/O/Q, 1/I, 2/Z, 5/S, 6/G, 8/B pairs.
inline constexpr char kCaptchaAlphabet[] = "23456789ACDEFHJKLMNPRTUVWXY";
inline constexpr int kCaptchaWidth = 120;
inline constexpr int kCaptchaHeight = 44;

class StandinService {
 public:
  // Starts with DefaultFiles().
  StandinService();
  ~StandinService();  // Stop()s
  StandinService(const StandinService&) = delete;
  StandinService& operator=(const StandinService&) = delete;

  // Listens on host:port (port 0: a free port) on a thread of its own. Returns the port, or -1
  // when it cannot listen or is already running.
  int Start(const std::string& host = "127.0.0.1", int port = 0);
  // Ends stalls at once, closes the socket and joins the server's threads. Safe to call twice.
  void Stop();
  bool running() const;
  int port() const;
  std::string hostPort() const;                          // "127.0.0.1:<port>"
  std::string PageUrl(const std::string& fileId) const;  // "http://<hostPort>/file/<id>"

  // The files served. Setting them replaces the list; empty hash keys and contents are filled in.
  static std::vector<StandinFile> DefaultFiles();
  void SetFiles(std::vector<StandinFile> files);
  std::vector<StandinFile> files() const;
  std::optional<StandinFile> FindFile(const std::string& id) const;
  std::optional<FileVersion> VersionOfFile(const std::string& id) const;

  // The addresses the answer page carries for a file, as served at hostPort().
  std::string PlainAddress(const StandinFile& file) const;
  static std::string ThunderAddress(const std::string& plainAddress);
  static std::string FlashgetAddress(const std::string& plainAddress, const std::string& fileId);

  // Captcha codes: the latest drawn, and the one a session must answer.
  std::string latestCode() const;     // empty before the first captcha
  std::string latestSession() const;  // session of the latest captcha
  std::optional<std::string> CodeForSession(const std::string& session) const;
  // The next captcha drawn gets this code instead of a random one (once).
  void SetNextCode(std::string code);
  // Called on a server thread for each captcha drawn, before its answer is sent.
  void SetCaptchaObserver(std::function<void(const CaptchaDrawn&)> observer);

  Faults faults() const;
  void SetFaults(Faults faults);

  // Every request received, in order of arrival (recorded before it is answered).
  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  // Downloads being sent now (over every client), the most that ran at once for one client
  // address, and how many were refused for being over Faults::maxConnections so far.
  int runningDownloads() const;
  int mostDownloadsAtOnce() const;
  int refusedDownloads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Draws code on a kCaptchaWidth x kCaptchaHeight picture (bitmap glyphs scaled up, jitter and
// noise) and encodes it as PNG or GIF. Empty on failure. Needs no QGuiApplication.
std::string DrawCaptcha(const std::string& code, CaptchaFormat format, std::uint32_t seed);

// Standard base64 with padding; percent-encoding of every byte but A-Z a-z 0-9 - . _ ~.
std::string Base64Encode(const std::string& bytes);
std::string PercentEncode(const std::string& bytes);

}  // namespace lg::standin
