// The stand-in service, started in-process on a free loopback port and spoken to over plain HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tools/standin/standin_service.h"

// The HTTP library is not built with ThreadSanitizer, so the sanitizer does not see its own
// locking between the server's worker threads; the memory operations it makes are left out.
// Races of the stand-in's own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace lg::standin {
namespace {

// The markers the program scrapes, in their UTF-8 form.
constexpr char kDescriptionLeft[] = "<meta name=\"description\" content=\"";
constexpr char kDescriptionRight[] = "\" />";
constexpr char kHashLeft[] = "hash_key\" value=\"";
constexpr char kHashRight[] = "\"/>";
constexpr char kPlainLeft[] = "<a class=\"local\" href=\"";
constexpr char kPlainRight[] = "\" id=\"local_free";
constexpr char kThunderLeft[] = "thunderHref=\"";
constexpr char kThunderRight[] = "\">迅雷不限速下载";
constexpr char kFlashgetLeft[] = "Flashget_SetHref(this)\" fg=\"";
constexpr char kFlashgetRight[] = "\">快车不限速下载";

// The text between the first left marker and the right marker after it; nullopt when absent.
std::optional<std::string> Between(const std::string& page, const std::string& left,
                                   const std::string& right) {
  const std::size_t start = page.find(left);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t from = start + left.size();
  const std::size_t end = page.find(right, from);
  if (end == std::string::npos) return std::nullopt;
  return page.substr(from, end - from);
}

std::string Unbase64(const std::string& text) {
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(text));
  return bytes.toStdString();
}

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(service_.Start(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
    client_->set_read_timeout(20, 0);
    file_ = service_.files().front();
  }

  httplib::Result Get(const std::string& target, const std::string& cookie = "") {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client_->Get(target, headers);
  }

  // Fetches a captcha; returns the session cookie ("PHPSESSID=...") it set.
  std::string FetchCaptcha(const std::string& fileId) {
    auto res = Get("/randcodeV2.php?fid=" + fileId + "&rand=0.2555826495123456");
    EXPECT_TRUE(res);
    if (!res) return {};
    const std::string setCookie = res->get_header_value("Set-Cookie");
    return setCookie.substr(0, setCookie.find(';'));
  }

  httplib::Result Login(const std::string& body, const std::string& cookie) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client_->Post("/guest_loginV2.php", headers, body, "application/x-www-form-urlencoded");
  }

  static std::string Form(const std::string& id, const std::string& key, const std::string& code) {
    return "file_id=" + PercentEncode(id) + "&hash_key=" + PercentEncode(key) +
           "&randcode=" + PercentEncode(code) + "&Comfirm.x=185&Comfirm.y=21";
  }

  StandinService service_;
  std::unique_ptr<httplib::Client> client_;
  StandinFile file_;
};

TEST_F(StandinTest, DownloadPageCarriesTheMarkersInUtf8) {
  auto res = Get("/file/" + file_.id);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Between(res->body, kDescriptionLeft, kDescriptionRight), file_.description);
  EXPECT_EQ(Between(res->body, kHashLeft, kHashRight), file_.hashKey);
  EXPECT_EQ(file_.hashKey.size(), 32u);
  // The description is Chinese text, sent as UTF-8 (项 is E9 A1 B9).
  EXPECT_NE(file_.description.find("\xE9\xA1\xB9"), std::string::npos);

  // Every file has its own key.
  const StandinFile other = service_.files()[1];
  auto otherPage = Get("/file/" + other.id);
  ASSERT_TRUE(otherPage);
  EXPECT_EQ(Between(otherPage->body, kHashLeft, kHashRight), other.hashKey);
  EXPECT_NE(other.hashKey, file_.hashKey);
}

TEST_F(StandinTest, UnknownFileAndPageWithoutMarkersHaveNoMarkers) {
  auto unknown = Get("/file/nosuchfile");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body.find(kDescriptionLeft), std::string::npos);
  EXPECT_EQ(unknown->body.find(kHashLeft), std::string::npos);

  Faults faults;
  faults.pageWithoutMarkers = true;
  service_.SetFaults(faults);
  auto bare = Get("/file/" + file_.id);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 200);
  EXPECT_EQ(bare->body.find(kDescriptionLeft), std::string::npos);
  EXPECT_EQ(bare->body.find(kHashLeft), std::string::npos);

  faults.pageBodyOverride = "<META NAME=\"DESCRIPTION\" CONTENT=\"x\" />";
  service_.SetFaults(faults);
  auto raw = Get("/file/anything");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, *faults.pageBodyOverride);
}

TEST_F(StandinTest, CaptchaIsAReadablePngAndStartsASession) {
  auto res = Get("/randcodeV2.php?fid=" + file_.id + "&rand=0.2555826495123456");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  ASSERT_GT(res->body.size(), 24u);
  EXPECT_EQ(res->body.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  const QImage image = QImage::fromData(QByteArray::fromStdString(res->body));
  EXPECT_EQ(image.width(), kCaptchaWidth);
  EXPECT_EQ(image.height(), kCaptchaHeight);

  const std::string setCookie = res->get_header_value("Set-Cookie");
  ASSERT_EQ(setCookie.rfind("PHPSESSID=", 0), 0u) << setCookie;
  EXPECT_NE(setCookie.find("; path=/"), std::string::npos);
  const std::string session = setCookie.substr(10, setCookie.find(';') - 10);
  EXPECT_FALSE(session.empty());

  const std::string code = service_.latestCode();
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(code.find_first_not_of(kCaptchaAlphabet), std::string::npos) << code;
  EXPECT_EQ(service_.latestSession(), session);
  EXPECT_EQ(service_.CodeForSession(session), code);

  // A request that carries the cookie keeps its session and gets a new code for it.
  service_.SetNextCode("K7MX");
  auto again = Get("/randcodeV2.php?fid=" + file_.id + "&rand=1", "PHPSESSID=" + session);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  EXPECT_EQ(service_.CodeForSession(session), "K7MX");
}

TEST_F(StandinTest, CaptchaPicturesDifferByCode) {
  // Same seed, so only the glyphs differ.
  const QImage a =
      QImage::fromData(QByteArray::fromStdString(DrawCaptcha("2345", CaptchaFormat::kPng, 7)));
  const QImage b =
      QImage::fromData(QByteArray::fromStdString(DrawCaptcha("2346", CaptchaFormat::kPng, 7)));
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  EXPECT_NE(a, b);
  // The first three glyphs are drawn alike: the left part of the pictures agrees.
  EXPECT_EQ(a.copy(0, 0, 80, kCaptchaHeight), b.copy(0, 0, 80, kCaptchaHeight));
}

TEST_F(StandinTest, CaptchaAsGifOrNotAnImage) {
  Faults faults;
  faults.captchaFormat = CaptchaFormat::kGif;
  service_.SetFaults(faults);
  auto gif = Get("/randcodeV2.php?fid=" + file_.id + "&rand=1");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
  EXPECT_EQ(gif->body.substr(0, 4), "GIF8");
  const QImage image = QImage::fromData(QByteArray::fromStdString(gif->body));
  EXPECT_EQ(image.size(), QSize(kCaptchaWidth, kCaptchaHeight));

  faults.captchaNotAnImage = true;
  service_.SetFaults(faults);
  auto broken = Get("/randcodeV2.php?fid=" + file_.id + "&rand=1");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(QImage::fromData(QByteArray::fromStdString(broken->body)).isNull());
  EXPECT_EQ(service_.latestCode().size(), 4u);  // a code is still chosen for the session
}

TEST_F(StandinTest, RightAnswerGivesTheThreeAddresses) {
  const std::string cookie = FetchCaptcha(file_.id);
  // The code is compared regardless of case.
  std::string code = service_.latestCode();
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto res = Login(Form(file_.id, file_.hashKey, code), cookie);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  const std::string plain = "http://127.0.0.1:" + std::to_string(service_.port()) + "/download/" +
                            file_.id + "/" + PercentEncode(file_.name);
  EXPECT_EQ(service_.PlainAddress(file_), plain);
  const auto encoded = Between(res->body, kPlainLeft, kPlainRight);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(Unbase64(*encoded), plain);

  const auto thunder = Between(res->body, kThunderLeft, kThunderRight);
  ASSERT_TRUE(thunder);
  ASSERT_EQ(thunder->rfind("thunder://", 0), 0u);
  EXPECT_EQ(Unbase64(thunder->substr(10)), "AA" + plain + "ZZ");

  const auto flashget = Between(res->body, kFlashgetLeft, kFlashgetRight);
  ASSERT_TRUE(flashget);
  ASSERT_EQ(flashget->rfind("flashget://", 0), 0u);
  const std::size_t amp = flashget->rfind('&');
  ASSERT_NE(amp, std::string::npos);
  EXPECT_EQ(Unbase64(flashget->substr(11, amp - 11)), "[FLASHGET]" + plain + "[FLASHGET]");
  EXPECT_EQ(flashget->substr(amp + 1), file_.id);

  // The plain address serves the file.
  auto download = Get(plain.substr(plain.find("/download/")));
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, file_.content);
}

TEST_F(StandinTest, BadAnswersGiveAPageWithoutAnchors) {
  const std::string cookie = FetchCaptcha(file_.id);
  const std::string code = service_.latestCode();
  const std::string wrong = code == "2222" ? "3333" : "2222";
  struct Case {
    const char* what;
    std::string body;
    std::string cookie;
  } cases[] = {
      {"wrong code", Form(file_.id, file_.hashKey, wrong), cookie},
      {"empty code", Form(file_.id, file_.hashKey, ""), cookie},
      {"no cookie", Form(file_.id, file_.hashKey, code), ""},
      {"unknown session", Form(file_.id, file_.hashKey, code), "PHPSESSID=forged"},
      {"wrong hash_key", Form(file_.id, "0123", code), cookie},
      {"other file's key", Form(file_.id, service_.files()[1].hashKey, code), cookie},
      {"unknown file", Form("nosuchfile", file_.hashKey, code), cookie},
      {"empty body", "", cookie},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = Login(c.body, c.cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find(kPlainLeft), std::string::npos);
    EXPECT_EQ(res->body.find(kThunderLeft), std::string::npos);
    EXPECT_EQ(res->body.find(kFlashgetLeft), std::string::npos);
  }
  // After all that, the right answer still works.
  auto res = Login(Form(file_.id, file_.hashKey, code), cookie);
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find(kPlainLeft), std::string::npos);
}

TEST_F(StandinTest, FormValuesArePercentDecoded) {
  StandinFile odd{"a b&c", "名 字.txt", "说明", "k+y/=&%", "x"};
  service_.SetFiles({odd});
  const std::string cookie = FetchCaptcha(PercentEncode(odd.id));
  EXPECT_EQ(service_.requests().back().query, "fid=a%20b%26c&rand=0.2555826495123456");
  auto res = Login(Form(odd.id, odd.hashKey, service_.latestCode()), cookie);
  ASSERT_TRUE(res);
  const auto encoded = Between(res->body, kPlainLeft, kPlainRight);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(Unbase64(*encoded), "http://127.0.0.1:" + std::to_string(service_.port()) +
                                    "/download/a%20b%26c/%E5%90%8D%20%E5%AD%97.txt");
}

TEST_F(StandinTest, AnswerPageFaults) {
  const std::string cookie = FetchCaptcha(file_.id);
  const std::string body = Form(file_.id, file_.hashKey, service_.latestCode());

  Faults faults;
  faults.omitPlainAnchor = true;
  faults.omitFlashgetAnchor = true;
  service_.SetFaults(faults);
  auto onlyThunder = Login(body, cookie);
  ASSERT_TRUE(onlyThunder);
  EXPECT_FALSE(Between(onlyThunder->body, kPlainLeft, kPlainRight));
  EXPECT_TRUE(Between(onlyThunder->body, kThunderLeft, kThunderRight));
  EXPECT_FALSE(Between(onlyThunder->body, kFlashgetLeft, kFlashgetRight));

  faults = {};
  faults.plainAddressOverride = "a/b";
  service_.SetFaults(faults);
  auto shortAddress = Login(body, cookie);
  ASSERT_TRUE(shortAddress);
  EXPECT_EQ(Between(shortAddress->body, kPlainLeft, kPlainRight), "YS9i");

  faults = {};
  faults.answerBodyOverride = "<a class=\"local\" href=\"aHR0cDovL2EvYg==\" id=\"local_free\"";
  service_.SetFaults(faults);
  auto raw = Login("", "");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, *faults.answerBodyOverride);
}

TEST_F(StandinTest, RequestsAreRecorded) {
  service_.ClearRequests();
  const std::string cookie = FetchCaptcha(file_.id);
  const std::string body = Form(file_.id, file_.hashKey, "ABCD");
  Login(body, cookie);
  Get("/nowhere?x=1", "a=1; " + cookie);

  const std::vector<RecordedRequest> log = service_.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/randcodeV2.php");
  EXPECT_EQ(log[0].query, "fid=" + file_.id + "&rand=0.2555826495123456");
  EXPECT_EQ(log[0].cookie, "");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].path, "/guest_loginV2.php");
  EXPECT_EQ(log[1].query, "");
  EXPECT_EQ(log[1].body, body);
  EXPECT_EQ(log[1].cookie, cookie);
  EXPECT_EQ(log[2].path, "/nowhere");
  EXPECT_EQ(log[2].query, "x=1");
  EXPECT_EQ(log[2].cookie, "a=1; " + cookie);
}

TEST_F(StandinTest, StallDelaysThePageAndStopEndsIt) {
  Faults faults;
  faults.pageStallMs = 300;
  service_.SetFaults(faults);
  auto start = std::chrono::steady_clock::now();
  auto res = Get("/file/" + file_.id);
  ASSERT_TRUE(res);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(res->status, 200);

  // A long stall does not hold up Stop().
  faults.pageStallMs = 60000;
  service_.SetFaults(faults);
  auto pending = std::async(std::launch::async, [this] { return Get("/file/" + file_.id); });
  while (service_.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  start = std::chrono::steady_clock::now();
  service_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  pending.get();
  EXPECT_FALSE(service_.running());

  // And it starts again.
  EXPECT_GT(service_.Start(), 0);
}

TEST_F(StandinTest, StartFailsOnABusyPortOrTwice) {
  StandinService second;
  EXPECT_EQ(second.Start("127.0.0.1", service_.port()), -1);
  EXPECT_FALSE(second.running());
  EXPECT_EQ(service_.Start(), -1);  // already running
}

constexpr std::uint64_t kBigSize = 4u << 20;

// One download held open by a client of its own until Release(): it reads the body slowly (the
// service's rate) and hangs up when released.
class HeldDownload {
 public:
  HeldDownload(int port, const std::string& target) {
    thread_ = std::thread([this, port, target] {
      httplib::Client client("127.0.0.1", port);
      client.Get(target, [this](const char*, std::size_t) {
        started_.store(true);
        return !released_.load();
      });
    });
  }
  ~HeldDownload() {
    Release();
    thread_.join();
  }
  bool started() const { return started_.load(); }
  void Release() { released_.store(true); }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

// Polls until done() holds or 20 seconds pass; true when it holds.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The limits a file host sets its guests: a rate per connection and a cap on connections.
class StandinLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetFiles({StandinFile{"big", "big.bin", "", "", "", kBigSize}});
    ASSERT_GT(service_.Start(), 0);
  }
  void SetLimits(std::uint64_t rate, int maxConnections, int refusalStatus = 503) {
    Faults faults;
    faults.ratePerConnection = rate;
    faults.maxConnections = maxConnections;
    faults.refusalStatus = refusalStatus;
    service_.SetFaults(faults);
  }

  StandinService service_;
};

TEST_F(StandinLimitsTest, EachConnectionIsSentNoFasterThanItsRate) {
  // Two connections at once, 256 KiB each at 512 KiB/s: neither can take less than the last
  // piece's due time, (256 KiB - one piece) / rate = 484 ms, however fast the machine is.
  SetLimits(512u << 10, 0);
  const std::uint64_t length = 256u << 10;
  auto fetch = [this, length](std::uint64_t first) {
    httplib::Client client("127.0.0.1", service_.port());
    const auto start = std::chrono::steady_clock::now();
    auto res = client.Get(
        "/download/big/big.bin",
        {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(first + length - 1)}});
    const auto took = std::chrono::steady_clock::now() - start;
    return std::make_pair(res ? res->body : std::string("(failed)"), took);
  };
  auto second = std::async(std::launch::async, fetch, length);
  const auto [body1, took1] = fetch(0);
  const auto [body2, took2] = second.get();
  const std::string whole = GeneratedContent(2 * length);
  EXPECT_TRUE(body1 == whole.substr(0, length));
  EXPECT_TRUE(body2 == whole.substr(length));
  EXPECT_GE(took1, std::chrono::milliseconds(450));
  EXPECT_GE(took2, std::chrono::milliseconds(450));
  EXPECT_EQ(service_.mostDownloadsAtOnce(), 2);
}

TEST_F(StandinLimitsTest, DownloadsOverTheCapAreRefusedAsTheServiceIsSetUp) {
  struct Case {
    int refusalStatus;
    int expectedStatus;  // 0: no answer at all
  };
  const Case cases[] = {{503, 503}, {429, 429}, {403, 403}, {200, 200}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusalStatus);
    // 4 MiB at 64 KiB/s: the two held downloads run for a minute unless released.
    SetLimits(64u << 10, 2, c.refusalStatus);
    const int refusedBefore = service_.refusedDownloads();
    {
      HeldDownload first(service_.port(), "/download/big/big.bin");
      HeldDownload second(service_.port(), "/download/big/big.bin");
      ASSERT_TRUE(WaitUntil([&] { return first.started() && second.started(); }));
      EXPECT_EQ(service_.runningDownloads(), 2);

      httplib::Client client("127.0.0.1", service_.port());
      int status = 0;
      bool hasContentRange = true;
      auto res = client.Get(
          "/download/big/big.bin", {{"Range", "bytes=100-199"}},
          [&](const httplib::Response& response) {
            status = response.status;
            hasContentRange = response.has_header("Content-Range");
            return false;  // the headers are all this test reads
          },
          [](const char*, std::size_t) { return true; });
      EXPECT_EQ(status, c.expectedStatus);
      // Whatever answer there is, it is not the range asked for.
      EXPECT_FALSE(c.expectedStatus != 0 && hasContentRange);
      EXPECT_EQ(service_.refusedDownloads(), refusedBefore + 1);
    }
    // Clients that hang up free their places: the next range request is served.
    ASSERT_TRUE(WaitUntil([&] { return service_.runningDownloads() == 0; }));
    httplib::Client client("127.0.0.1", service_.port());
    SetLimits(0, 2, c.refusalStatus);
    auto res = client.Get("/download/big/big.bin", {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_TRUE(res->body == GeneratedContent(200).substr(100));
  }
}

// The stand-in program on a free port, its standard output read line by line.
class StandinProgramRun {
 public:
  explicit StandinProgramRun(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string name = "linkgrab-standin";
      argv.push_back(name.data());
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(LINKGRAB_BIN_DIR "/linkgrab-standin", argv.data());
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~StandinProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
  }
  std::string ReadLine() {
    char line[512];
    return output_ && std::fgets(line, sizeof line, output_) ? std::string(line) : std::string();
  }
  // The port of the first line's address, or -1.
  int ReadPort() {
    const std::string first = ReadLine();
    const std::size_t at = first.find("http://127.0.0.1:");
    return at == std::string::npos ? -1 : std::stoi(first.substr(at + 17));
  }
  // Sends SIGTERM and returns the exit status as waitpid gives it.
  int Terminate() {
    kill(pid_, SIGTERM);
    return Wait();
  }
  // Waits for the program to end and returns its status as waitpid gives it.
  int Wait() {
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// The program: prints the addresses, one line per captcha, and ends with 0 on SIGTERM.
TEST(StandinProgram, PrintsCodesAndStopsOnSigterm) {
  StandinProgramRun program({"--port", "0"});
  auto readLine = [&program] { return program.ReadLine(); };
  const int port = program.ReadPort();
  ASSERT_GT(port, 0);
  EXPECT_NE(readLine().find("Paste"), std::string::npos);
  EXPECT_NE(readLine().find("/file/"), std::string::npos);

  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/randcodeV2.php?fid=x&rand=1");
  ASSERT_TRUE(res);
  std::string captchaLine;
  while (captchaLine.rfind("captcha ", 0) != 0) {
    captchaLine = readLine();
    ASSERT_FALSE(captchaLine.empty());
  }
  const std::string code = captchaLine.substr(8, captchaLine.find(' ', 8) - 8);
  EXPECT_EQ(code.size(), 4u);
  const std::string setCookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(captchaLine.find("session=" + setCookie.substr(10, setCookie.find(';') - 10)),
            std::string::npos);

  const int status = program.Terminate();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The program's limits: files of a given size, a rate per connection, a connection cap (503).
TEST(StandinProgram, ServesLargeFilesWithTheLimitsGiven) {
  StandinProgramRun program({"--port", "0", "--file-size", std::to_string(kBigSize),
                             "--rate-per-connection", "65536", "--max-connections", "1"});
  const int port = program.ReadPort();
  ASSERT_GT(port, 0);
  HeldDownload held(port, "/download/7f3a9c21/x.zip");
  ASSERT_TRUE(WaitUntil([&] { return held.started(); }));
  httplib::Client client("127.0.0.1", port);
  auto refused = client.Get("/download/b58e0d64/y.rar", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  held.Release();
  // Served once the held download hung up (the server notices at its next piece).
  int status = 0;
  std::string contentRange, body;
  ASSERT_TRUE(WaitUntil([&] {
    auto tail = client.Get("/download/b58e0d64/y.rar", {{"Range", "bytes=-10"}});
    if (!tail || tail->status == 503) return false;
    status = tail->status;
    contentRange = tail->get_header_value("Content-Range");
    body = tail->body;
    return true;
  }));
  EXPECT_EQ(status, 206);
  EXPECT_EQ(contentRange, "bytes " + std::to_string(kBigSize - 10) + "-" +
                              std::to_string(kBigSize - 1) + "/" + std::to_string(kBigSize));
  EXPECT_TRUE(body == GeneratedContent(kBigSize).substr(kBigSize - 10));
}

TEST(StandinProgram, RefusesBadLimits) {
  const std::pair<const char*, const char*> cases[] = {{"--rate-per-connection", "-1"},
                                                       {"--rate-per-connection", "4M"},
                                                       {"--max-connections", ""},
                                                       {"--file-size", "0x10"}};
  for (const auto& [option, value] : cases) {
    SCOPED_TRACE(std::string(option) + " " + value);
    StandinProgramRun program({"--port", "0", option, value});
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

}  // namespace
}  // namespace lg::standin
