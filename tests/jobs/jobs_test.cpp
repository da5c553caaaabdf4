// The captcha job and the address job against the stand-in service on loopback, with a fake
// window that records what the jobs write.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/transcode.h"
#include "jobs/address_job.h"
#include "jobs/app_state.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "platform/process_services.h"
#include "platform/threads.h"
#include "platform/wininet.h"
#include "support/loopback_server.h"
#include "text/memory_stream.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

using standin::Faults;
using standin::RecordedRequest;
using standin::StandinFile;
using standin::StandinService;

// "\r\n验证码输入错误\r\n重新点击 获取验证码"
const Text kWrongCaptcha(
    "\r\n\xD1\xE9\xD6\xA4\xC2\xEB\xCA\xE4\xC8\xEB\xB4\xED\xCE\xF3\r\n"
    "\xD6\xD8\xD0\xC2\xB5\xE3\xBB\xF7 \xBB\xF1\xC8\xA1\xD1\xE9\xD6\xA4\xC2\xEB");

// The window as the jobs see it: boxes to read, and a log of every write in order.
class FakeWindow : public WindowPort {
 public:
  struct Write {
    std::string what;  // "caption", "picture", "plain", "thunder", "flashget"
    std::string bytes;
  };

  void SetBox(Box box, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_[static_cast<int>(box)] = Text(text);
  }
  std::vector<Write> writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  // The last write of one kind; nullopt when there was none.
  std::optional<std::string> Last(const std::string& what) {
    std::optional<std::string> last;
    for (const Write& write : writes())
      if (write.what == what) last = write.bytes;
    return last;
  }

  Text ReadBox(Box box) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_[static_cast<int>(box)];
  }
  void WriteBox(Box box, const Text& text) override {
    static const char* const kNames[] = {"page", "answer", "plain", "thunder", "flashget"};
    Log(kNames[static_cast<int>(box)], text.bytes());
  }
  void SetCaption(const Text& text) override { Log("caption", text.bytes()); }
  void SetPicture(const ByteBuffer& image) override { Log("picture", image.bytes()); }

 private:
  void Log(const std::string& what, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back({what, bytes});
  }

  std::mutex mutex_;
  Text boxes_[5];
  std::vector<Write> writes_;
};

// Waits until every memory stream opened so far is closed (handles are issued in order and never
// reused); false when one is still open after timeout.
bool EarlierStreamsClosed(std::chrono::milliseconds timeout) {
  const StreamHandle probe = OpenMemoryStream();
  CloseStream(probe);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (StreamHandle handle = 1; handle < probe; ++handle) {
    while (SeekToStart(handle)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

const StandinFile kFile{
    "abc123", "test.rar",
    "\xE4\xB8\x80\xE4\xB8\xAA\xE6\xB5\x8B\xE8\xAF\x95 file",  // UTF-8 "一个测试 file"
    "k9f2e7", "content"};
// The description as the label receives it: GBK "一个测试 file".
const Text kDescriptionGbk("\xD2\xBB\xB8\xF6\xB2\xE2\xCA\xD4 file");

class JobsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt loads its image plugins on the thread that first decodes an image and cleans them up at
    // exit against that thread's data; load them here, on the thread that lives until the end,
    // before a job thread does.
    TranscodeImage(ByteBuffer("not an image"), 2);
    // Likewise the HTTP layer's one-time set-up (curl's, OpenSSL's).
    SystemWinInet();
  }

  void SetUp() override {
    for (AppText field :
         {AppText::pageUrl, AppText::postBody, AppText::fileId, AppText::hashKey, AppText::pageText,
          AppText::plainAddress, AppText::thunderAddress, AppText::flashgetAddress}) {
      TheAppState().Replace(field, Text());
    }
    service.SetFiles({kFile});
    ASSERT_GT(service.Start(), 0);
    host = Text(service.hostPort());
  }

  static Text Field(AppText field) { return TheAppState().Read(field); }

  std::vector<RecordedRequest> RequestsTo(const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : service.requests())
      if (request.path == path) found.push_back(request);
    return found;
  }

  void RunCaptchaJob(const std::string& pageAddress) {
    window.SetBox(Box::kPageAddress, pageAddress);
    FetchCaptcha(window, host);
  }
  void RunAddressJob(const std::string& answer) {
    window.SetBox(Box::kAnswer, answer);
    FetchAddresses(window, host);
  }

  // Serves page as the guest-login answer and runs the address job against it.
  void RunAddressJobOnPage(const std::string& page) {
    Faults faults;
    faults.answerBodyOverride = page;
    service.SetFaults(faults);
    RunAddressJob("abcd");
  }

  StandinService service;
  Text host;
  FakeWindow window;
};

// --- the captcha job -----------------------------------------------------------------------------

TEST_F(JobsTest, CaptchaJobShowsTheDescriptionKeepsTheFormValuesAndShowsAJpegCaptcha) {
  const std::string pageUrl = service.PageUrl(kFile.id);
  RunCaptchaJob("  " + pageUrl + "  ");

  EXPECT_EQ(Field(AppText::pageUrl), Text(pageUrl));
  EXPECT_EQ(Field(AppText::fileId), Text(kFile.id));
  EXPECT_EQ(Field(AppText::hashKey), Text(kFile.hashKey));
  EXPECT_NE(Field(AppText::pageText).bytes().find(kDescriptionGbk.bytes()), std::string::npos);

  const std::vector<FakeWindow::Write> writes = window.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].what, "caption");
  EXPECT_EQ(writes[0].bytes, kDescriptionGbk.bytes());
  EXPECT_EQ(writes[1].what, "picture");
  ASSERT_GT(writes[1].bytes.size(), 3u);
  EXPECT_EQ(writes[1].bytes.substr(0, 3), std::string("\xFF\xD8\xFF"));  // a JPEG file

  const std::vector<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/file/" + kFile.id);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/randcodeV2.php");
}

TEST_F(JobsTest, CaptchaQueryCarriesTheFileIdAndSixRandomDigitsInRange) {
  const std::regex form(R"(fid=abc123&rand=0\.2555826495(\d{6}))");
  SeedRandom();
  for (int run = 0; run < 6; ++run) RunCaptchaJob(service.PageUrl(kFile.id));
  const std::vector<RecordedRequest> captchas = RequestsTo("/randcodeV2.php");
  ASSERT_EQ(captchas.size(), 6u);
  std::set<int> drawn;
  for (const RecordedRequest& request : captchas) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(request.query, match, form)) << request.query;
    const int value = std::stoi(match[1]);
    EXPECT_GE(value, 111111);
    EXPECT_LE(value, 143878);
    drawn.insert(value);
  }
  EXPECT_GT(drawn.size(), 1u);  // drawn afresh for each job
}

struct PageAddressCase {
  const char* name;
  std::string typed;       // what the box holds; "{host}" stands for the stand-in's host:port
  std::string pageUrl;     // pageUrl after the job
  std::string fileId;      // fileId after the job
  std::string fidInQuery;  // the fid value of the captcha query
};

TEST_F(JobsTest, CaptchaJobTakesTheFileIdFromThePageAddressAsTyped) {
  const std::string h = service.hostPort();
  const PageAddressCase cases[] = {
      {"spaces around", "  http://" + h + "/file/abc123 ", "http://" + h + "/file/abc123", "abc123",
       "abc123"},
      {"no scheme", h + "/file/abc123", "http://" + h + "/file/abc123", "abc123", "abc123"},
      {"marker twice", "http://" + h + "/file/a/file/b", "http://" + h + "/file/a/file/b", "b",
       "b"},
      {"marker in capitals", "http://" + h + "/FILE/abc", "http://" + h + "/FILE/abc", "", ""},
      {"no marker", "http://" + h + "/abc", "http://" + h + "/abc", "", ""},
      {"empty box", "", "", "", ""},
      // Percent-encoded in the query, so that "&" and spaces cannot break it.
      {"odd identifier", "http://" + h + "/file/a b&c=d", "http://" + h + "/file/a b&c=d",
       "a b&c=d", "a%20b%26c%3Dd"},
      // Escapes copied with the address are already encoded; a "%" that starts none is not.
      {"escaped identifier", "http://" + h + "/file/%E4%B8%80x%zz",
       "http://" + h + "/file/%E4%B8%80x%zz", "%E4%B8%80x%zz", "%E4%B8%80x%25zz"},
  };
  for (const PageAddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    service.ClearRequests();
    RunCaptchaJob(c.typed);
    EXPECT_EQ(Field(AppText::pageUrl), Text(c.pageUrl));
    EXPECT_EQ(Field(AppText::fileId), Text(c.fileId));
    const std::vector<RecordedRequest> captchas = RequestsTo("/randcodeV2.php");
    ASSERT_EQ(captchas.size(), 1u);
    EXPECT_EQ(captchas[0].query.substr(0, captchas[0].query.find("&rand=")), "fid=" + c.fidInQuery);
  }
}

TEST_F(JobsTest, CaptchaJobWithoutMarkersInThePageEmptiesTheCaptionAndHashKeyButStillFetches) {
  TheAppState().Replace(AppText::hashKey, Text("old"));
  Faults faults;
  faults.pageWithoutMarkers = true;
  service.SetFaults(faults);
  RunCaptchaJob(service.PageUrl(kFile.id));
  EXPECT_EQ(window.Last("caption"), std::string());
  EXPECT_EQ(Field(AppText::hashKey), Text());
  EXPECT_EQ(Field(AppText::fileId), Text(kFile.id));
  EXPECT_EQ(RequestsTo("/randcodeV2.php").size(), 1u);
  EXPECT_FALSE(window.Last("picture").value_or("").empty());
}

TEST_F(JobsTest, CaptchaJobReadsMarkersRegardlessOfCaseAndEndsThemAtTheirOwnRightMarker) {
  struct PageCase {
    const char* name;
    std::string page;
    std::string description;
    std::string hashKey;
  };
  const PageCase cases[] = {
      {"capitals", "<META NAME=\"description\" CONTENT=\"Big\" />HASH_KEY\" VALUE=\"K1\"/>", "Big",
       "K1"},
      // A description tag without the space before "/>" runs on to the next " />".
      {"no space", "<meta name=\"description\" content=\"d\"/><a b=\"c\" />", "d\"/><a b=\"c", ""},
      // A hidden value with a space before "/>" runs on to the next "\"/>".
      {"space", "hash_key\" value=\"h\" /><x a=\"b\"/>", "", "h\" /><x a=\"b"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Faults faults;
    faults.pageBodyOverride = c.page;
    service.SetFaults(faults);
    RunCaptchaJob(service.PageUrl(kFile.id));
    EXPECT_EQ(window.Last("caption"), c.description);
    EXPECT_EQ(Field(AppText::hashKey), Text(c.hashKey));
  }
}

// Code page 936 writes "€" as the one byte 0x80; a description that ends in it must not swallow
// the quote of the marker after it, or the caption runs on into the page's markup.
TEST_F(JobsTest, CaptchaJobEndsADescriptionThatEndsInAEuroSignAtItsMarker) {
  const StandinFile priced{"eur42", "price.txt", "Price 5\xE2\x82\xAC", "h7e", "content"};
  service.SetFiles({priced});
  RunCaptchaJob(service.PageUrl(priced.id));
  EXPECT_EQ(window.Last("caption"), std::string("Price 5\x80"));
  EXPECT_EQ(Field(AppText::hashKey), Text(priced.hashKey));
  EXPECT_FALSE(window.Last("picture").value_or("").empty());
}

TEST_F(JobsTest, CaptchaJobShowsAGifCaptchaAsJpegAndNothingForAnUndecodableOne) {
  Faults faults;
  faults.captchaFormat = standin::CaptchaFormat::kGif;
  service.SetFaults(faults);
  RunCaptchaJob(service.PageUrl(kFile.id));
  const std::string gifShown = window.Last("picture").value_or("");
  ASSERT_GT(gifShown.size(), 3u);
  EXPECT_EQ(gifShown.substr(0, 3), std::string("\xFF\xD8\xFF"));

  faults.captchaNotAnImage = true;
  service.SetFaults(faults);
  RunCaptchaJob(service.PageUrl(kFile.id));
  EXPECT_EQ(window.Last("picture"), std::string());  // set, and empty: no picture
}

TEST_F(JobsTest, CaptchaJobWhosePageFetchFailsEmptiesTheCaptionAndStillFetchesTheCaptcha) {
  TheAppState().Replace(AppText::hashKey, Text("old"));
  // Answers every request by resetting the connection.
  test::LoopbackServer broken([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Reset();
  });
  RunCaptchaJob(broken.Url("/file/abc123"));
  EXPECT_EQ(window.Last("caption"), std::string());
  EXPECT_EQ(Field(AppText::hashKey), Text());
  EXPECT_EQ(Field(AppText::fileId), Text("abc123"));
  EXPECT_EQ(RequestsTo("/randcodeV2.php").size(), 1u);
}

// A job thread that is stopped (as the window does with the last job when it closes) while its
// page hangs gives up the page at once and runs to its end without waiting for the network.
TEST_F(JobsTest, StoppedCaptchaJobDoesNotWaitForAHangingPage) {
  Faults faults;
  faults.pageStallMs = 30000;
  service.SetFaults(faults);
  window.SetBox(Box::kPageAddress, service.PageUrl(kFile.id));

  static FakeWindow* jobWindow = nullptr;
  static Text jobHost;
  jobWindow = &window;
  jobHost = host;
  const auto started = std::chrono::steady_clock::now();
  const ThreadHandle job = LaunchThread([](std::uint32_t) { FetchCaptcha(*jobWindow, jobHost); });
  ASSERT_NE(job, 0u);
  while (RequestsTo("/file/" + kFile.id).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(StopThread(job));
  EXPECT_TRUE(WaitThread(job, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(window.Last("caption"), std::string());
  EXPECT_EQ(Field(AppText::hashKey), Text());
  // The page's worker, given up on, closes its stream once its cancelled transfer has ended;
  // wait for that, so that nothing of it is left running when the process ends.
  EXPECT_TRUE(EarlierStreamsClosed(std::chrono::seconds(5)));
}

// --- the address job -----------------------------------------------------------------------------

TEST_F(JobsTest, AddressJobAfterACaptchaJobFillsTheThreeAddresses) {
  RunCaptchaJob(service.PageUrl(kFile.id));
  const std::string code = service.latestCode();
  ASSERT_EQ(code.size(), 4u);
  const std::string spaced = std::string(" ") + code[0] + " " + code[1] + code[2] + " " + code[3];
  RunAddressJob(spaced);

  const std::string plain = service.PlainAddress(kFile);
  const std::string thunder = StandinService::ThunderAddress(plain);
  const std::string flashget = StandinService::FlashgetAddress(plain, kFile.id);
  EXPECT_EQ(Field(AppText::pageUrl), Text("http://" + service.hostPort() + "/guest_loginV2.php"));
  EXPECT_EQ(Field(AppText::plainAddress), Text(plain));
  EXPECT_EQ(Field(AppText::thunderAddress), Text(thunder));
  EXPECT_EQ(Field(AppText::flashgetAddress), Text(flashget));

  // After the captcha job's caption and picture: the three boxes in order, and no message.
  const std::vector<FakeWindow::Write> writes = window.writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[2].what, "plain");
  EXPECT_EQ(writes[2].bytes, plain);
  EXPECT_EQ(writes[3].what, "thunder");
  EXPECT_EQ(writes[3].bytes, thunder);
  EXPECT_EQ(writes[4].what, "flashget");
  EXPECT_EQ(writes[4].bytes, flashget);

  const std::vector<RecordedRequest> logins = RequestsTo("/guest_loginV2.php");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].method, "POST");
  const std::string body = "file_id=abc123&hash_key=" + kFile.hashKey + "&randcode=" + code +
                           "&Comfirm.x=185&Comfirm.y=21";
  EXPECT_EQ(logins[0].body, body);
  EXPECT_EQ(Field(AppText::postBody), Text(body));
  // The session cookie of the captcha came back through the HTTP layer's store.
  EXPECT_NE(logins[0].cookie.find("PHPSESSID=" + service.latestSession()), std::string::npos);
}

struct FormCase {
  const char* name;
  std::string fileId;
  std::string hashKey;
  std::string answer;
  std::string body;
};

TEST_F(JobsTest, AddressJobPostsTheFormBody) {
  const FormCase cases[] = {
      {"spaces in the answer", "abc", "k", " 1 2 3 4 ",
       "file_id=abc&hash_key=k&randcode=1234&Comfirm.x=185&Comfirm.y=21"},
      {"no captcha job before", "", "", "x7",
       "file_id=&hash_key=&randcode=x7&Comfirm.x=185&Comfirm.y=21"},
      {"empty answer", "abc", "k", "",
       "file_id=abc&hash_key=k&randcode=&Comfirm.x=185&Comfirm.y=21"},
      {"odd values are percent-encoded", "a&b", "k=1+2/3", "\xD1\xE9\xD6\xA4%",  // GBK "验证%"
       "file_id=a%26b&hash_key=k%3D1%2B2%2F3&randcode=%D1%E9%D6%A4%25&Comfirm.x=185&Comfirm.y=21"},
      // The identifier keeps the escapes it had in the page address; the others are encoded whole.
      {"escapes", "%E4%B8%80x%", "%41", "%42",
       "file_id=%E4%B8%80x%25&hash_key=%2541&randcode=%2542&Comfirm.x=185&Comfirm.y=21"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    service.ClearRequests();
    TheAppState().Replace(AppText::fileId, Text(c.fileId));
    TheAppState().Replace(AppText::hashKey, Text(c.hashKey));
    RunAddressJob(c.answer);
    const std::vector<RecordedRequest> logins = RequestsTo("/guest_loginV2.php");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].body, c.body);
    // The header lines the request runner adds for the body: its type, and its length in bytes.
    EXPECT_EQ(logins[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(logins[0].contentLength, std::to_string(c.body.size()));
    EXPECT_EQ(Field(AppText::postBody), Text(c.body));
    // The service refuses these: the wrong-captcha message, and three empty boxes.
    EXPECT_EQ(window.Last("caption"), kWrongCaptcha.bytes());
    EXPECT_EQ(window.Last("plain"), std::string());
  }
}

struct AnswerPageCase {
  const char* name;
  std::string page;      // UTF-8, as the service sends it
  std::string plain;     // plainAddress and its box
  std::string thunder;   // thunderAddress and its box
  std::string flashget;  // flashgetAddress and its box
  bool message;          // the wrong-captcha message is shown
};

const std::string kThunderAnchor =
    "<a thunderHref=\"thunder://QUFodHRwOi8vYS9iWlo=\">\xE8\xBF\x85\xE9\x9B\xB7\xE4\xB8\x8D"
    "\xE9\x99\x90\xE9\x80\x9F\xE4\xB8\x8B\xE8\xBD\xBD</a>";  // ...>迅雷不限速下载</a>
const std::string kFlashgetAnchor =
    "<a onclick=\"return Flashget_SetHref(this)\" fg=\"flashget://W0ZMQVNIR0VUXQ==&abc\">"
    "\xE5\xBF\xAB\xE8\xBD\xA6\xE4\xB8\x8D\xE9\x99\x90\xE9\x80\x9F\xE4\xB8\x8B\xE8\xBD\xBD</a>";

std::string PlainAnchor(const std::string& base64) {
  return "<a class=\"local\" href=\"" + base64 + "\" id=\"local_free_down\">";
}

TEST_F(JobsTest, AddressJobScrapesTheAnswerPage) {
  const AnswerPageCase cases[] = {
      {"all three", PlainAnchor("aHR0cDovL2EvYg==") + kThunderAnchor + kFlashgetAnchor,
       "http://a/b", "thunder://QUFodHRwOi8vYS9iWlo=", "flashget://W0ZMQVNIR0VUXQ==&abc", false},
      {"base64 with white space and no padding", PlainAnchor("aHR0cDov\r\nL2Ev Yg"), "http://a/b",
       "", "", false},
      {"anchor in capitals", "<A CLASS=\"local\" HREF=\"aHR0cDovL2EvYg==\" ID=\"local_free\">",
       "http://a/b", "", "", false},
      {"no plain anchor", kThunderAnchor, "", "thunder://QUFodHRwOi8vYS9iWlo=", "", true},
      {"no anchors at all", "<html>wrong</html>", "", "", "", true},
      {"empty page", "", "", "", "", true},
      {"decoded address under six bytes", PlainAnchor("YWJjZGU="), "abcde", "", "", true},
      {"six bytes are enough", PlainAnchor("YWJjZGVm"), "abcdef", "", "", false},
      {"decoded address ends at a NUL", PlainAnchor("aHR0cAB4eXo="), "http", "", "", true},
      {"base64 with foreign characters", PlainAnchor("aHR0c*DovL2EvYg=="), "", "", "", true},
  };
  for (const AnswerPageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TheAppState().Replace(AppText::plainAddress, Text("old"));
    const size_t before = window.writes().size();
    RunAddressJobOnPage(c.page);
    EXPECT_EQ(Field(AppText::plainAddress), Text(c.plain));
    EXPECT_EQ(Field(AppText::thunderAddress), Text(c.thunder));
    EXPECT_EQ(Field(AppText::flashgetAddress), Text(c.flashget));

    std::vector<FakeWindow::Write> writes = window.writes();
    writes.erase(writes.begin(), writes.begin() + static_cast<long>(before));
    std::vector<FakeWindow::Write> expected;
    if (c.message) expected.push_back({"caption", kWrongCaptcha.bytes()});
    expected.push_back({"plain", c.plain});
    expected.push_back({"thunder", c.thunder});
    expected.push_back({"flashget", c.flashget});
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(writes[i].what, expected[i].what);
      EXPECT_EQ(writes[i].bytes, expected[i].bytes);
    }
  }
}

TEST_F(JobsTest, AddressJobTwiceWithTheSameAnswerPostsTwice) {
  RunAddressJobOnPage(PlainAnchor("aHR0cDovL2EvYg=="));
  RunAddressJob("abcd");
  const std::vector<RecordedRequest> logins = RequestsTo("/guest_loginV2.php");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].body, logins[1].body);
}

TEST_F(JobsTest, AddressJobWhoseServiceDoesNotAnswerShowsTheWrongCaptchaMessage) {
  test::LoopbackServer broken([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Reset();
  });
  window.SetBox(Box::kAnswer, "abcd");
  FetchAddresses(window, Text(broken.HostPort()));
  EXPECT_EQ(window.Last("caption"), kWrongCaptcha.bytes());
  EXPECT_EQ(window.Last("plain"), std::string());
  EXPECT_EQ(window.Last("thunder"), std::string());
  EXPECT_EQ(window.Last("flashget"), std::string());
}

}  // namespace
}  // namespace lg
