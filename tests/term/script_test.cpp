// linkgrab --terminal in a script: no terminal anywhere, the captcha written to a PNG file whose
// path comes on stderr, the answer piped into stdin, --format tsv on stdout, and the exit codes
// with their one line per failed page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/loopback_server.h"
#include "support/unused_port.h"
#include "term/piped_child.h"
#include "term/terminal_fixture.h"

// The HTTP library under the stand-in is not built with ThreadSanitizer, so the sanitizer does
// not see its own locking between the server's worker threads; its memory operations are left
// out. Races of the program's own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace lg {
namespace {

const char kPictureLabel[] = "验证码图片: ";

class ScriptTest : public test::TerminalFixture {
 protected:
  void Start(const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = Environment();
    env.insert(env.end(), {"-DISPLAY", "-WAYLAND_DISPLAY"});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    program = std::make_unique<test::PipedChild>(argv, env);
    ASSERT_TRUE(program->started());
  }

  // Waits until stderr has named count picture files; the last one's path.
  std::string WaitForPicture(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      program->Read(std::chrono::milliseconds(50));
      const std::string& err = program->err;
      int seen = 0;
      std::size_t last = std::string::npos;
      for (std::size_t at = err.find(kPictureLabel); at != std::string::npos;
           at = err.find(kPictureLabel, at + 1)) {
        ++seen;
        last = at;
      }
      const std::size_t end = last == std::string::npos ? last : err.find('\n', last);
      if (seen >= count && end != std::string::npos) {
        const std::size_t start = last + std::string(kPictureLabel).size();
        return err.substr(start, end - start);
      }
    }
    ADD_FAILURE() << "no picture #" << count << "; stderr:\n" << program->err;
    return "";
  }

  void Answer(const std::string& line) { program->Write(line + "\n"); }

  // Closes stdin and waits for the end; the exit code (-1: a signal). out and err then hold all
  // the program wrote.
  int Finish() {
    program->CloseStdin();
    const std::optional<int> status = program->WaitForExit(std::chrono::seconds(30));
    EXPECT_TRUE(status) << "linkgrab did not end";
    out = program->out;
    err = program->err;
    return status.value_or(-2);
  }

  std::string AddressLines(const std::string& id) const {
    return "普通: " + Plain(id) + "\n迅雷: " + Thunder(id) + "\n快车: " + Flashget(id) + "\n";
  }
  std::string TsvLine(const std::string& id) const {
    return PageUrl(id) + "\t" + File(id).description + "\t" + Plain(id) + "\t" + Thunder(id) +
           "\t" + Flashget(id) + "\n";
  }

  std::unique_ptr<test::PipedChild> program;
  std::string out;
  std::string err;
};

TEST_F(ScriptTest, PipedAnswersAfterAWrongOneGiveTheAddresses) {
  Start({"--terminal", PageUrl(kFirstFile)});
  const std::string first = WaitForPicture(1);
  // A PNG of its own under XDG_RUNTIME_DIR that only the user reads.
  EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(temp.path()));
  EXPECT_EQ(ReadFile(first).substr(0, 8), "\x89PNG\r\n\x1a\n");
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_NE(service.latestCode(), "2222");  // a random code could be the wrong answer itself
  Answer("2222");
  const std::string second = WaitForPicture(2);
  EXPECT_NE(second, first);
  EXPECT_NE(program->err.find("验证码输入错误，请输入新的验证码\n"), std::string::npos)
      << program->err;
  EXPECT_FALSE(std::filesystem::exists(first)) << "an answered picture stays behind";
  Answer(service.latestCode());
  EXPECT_EQ(Finish(), 0) << err;
  EXPECT_EQ(out, File(kFirstFile).description + "\n" + AddressLines(kFirstFile));
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(ScriptTest, TsvGivesOneLineForEachPageOnStdoutAndTheRestOnStderr) {
  Start({"--terminal", "--format", "tsv", PageUrl(kFirstFile), PageUrl("c0ffee42")});
  WaitForPicture(1);
  Answer(service.latestCode());
  WaitForPicture(2);
  Answer(service.latestCode());
  EXPECT_EQ(Finish(), 0) << err;
  EXPECT_EQ(out, TsvLine(kFirstFile) + TsvLine("c0ffee42"));
  EXPECT_NE(err.find(File(kFirstFile).description + "\n"), std::string::npos) << err;
}

// With --format tsv and --download, stdout still holds the one line; the progress and the saved
// path go to stderr, written as plain lines (no carriage returns or escapes for a log).
TEST_F(ScriptTest, DownloadWithTsvKeepsStdoutToTheLine) {
  Start({"--terminal", "--format", "tsv", "--download", PageUrl(kLargeFile)});
  WaitForPicture(1);
  Answer(service.latestCode());
  EXPECT_EQ(Finish(), 0) << err;
  EXPECT_EQ(out, TsvLine(kLargeFile));
  const std::string saved = downloads + "/大文件.bin";
  EXPECT_NE(err.find("\n大文件.bin  4.0 MB / 4.0 MB (100%)"), std::string::npos) << err;
  EXPECT_NE(err.find("\n已保存: " + saved + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find_first_of("\r\x1b"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(saved), standin::GeneratedContent(kLargeSize));
}

TEST_F(ScriptTest, FailedPagesGiveExitCodeOneAndOneLineEach) {
  const std::string nowhere = "127.0.0.1:" + std::to_string(test::UnusedPort());
  struct Case {
    std::string page;
    std::vector<std::string> options;
    const char* line;
  };
  const Case cases[] = {
      // The service is down: nothing answers at the page's address.
      {"http://" + nowhere + "/file/abc", {"--service-host", nowhere}, "无法打开下载页面"},
      // The page answers but the captcha's host does not.
      {PageUrl(kFirstFile), {"--service-host", nowhere}, "无法获取验证码图片"},
      {"http://" + service.hostPort() + "/download/abc",
       {},
       "地址中没有 /file/，不是文件的下载页面"},
      {"not an address", {}, "地址中没有 /file/，不是文件的下载页面"},
      {PageUrl("nosuchfile"), {}, "页面上没有文件信息，不是文件的下载页面"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    std::vector<std::string> arguments = {"--terminal"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(c.page);
    out.clear();
    err.clear();
    Start(arguments);
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(err, "linkgrab: " + c.page + ": " + c.line + "\n");
  }
}

// --proxy carries the job's requests as in the window: the proxy is asked for the page's absolute
// address (and, closing without an answer, fails the page).
TEST_F(ScriptTest, TheProxyFromTheCommandLineCarriesTheRequests) {
  test::LoopbackServer proxy([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Close();
  });
  const std::string page = "http://pan.example.test/file/abc";
  Start({"--terminal", "--proxy", "http://" + proxy.HostPort(), page});
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(err, "linkgrab: " + page + ": 无法打开下载页面\n");
  ASSERT_GE(proxy.RequestCount(), 1);
  EXPECT_EQ(proxy.Requests()[0].method, "GET");
  EXPECT_EQ(proxy.Requests()[0].target, page);
}

// One page fails and the next is done: exit code 1, the done page's line, the failure's line.
TEST_F(ScriptTest, AFailedPageDoesNotStopTheOthers) {
  const std::string bad = PageUrl("nosuchfile");
  Start({"--terminal", "--format", "tsv", bad, PageUrl(kFirstFile)});
  WaitForPicture(1);
  Answer(service.latestCode());
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(out, TsvLine(kFirstFile));
  EXPECT_EQ(err.rfind("linkgrab: " + bad + ": 页面上没有文件信息，不是文件的下载页面\n", 0), 0u)
      << err;
}

TEST_F(ScriptTest, TheEndOfInputBeforeAnAnswerFailsThePage) {
  Start({"--terminal", PageUrl(kFirstFile)});
  WaitForPicture(1);
  EXPECT_EQ(Finish(), 1);
  const std::string line = "linkgrab: " + PageUrl(kFirstFile) + ": 没有输入验证码\n";
  ASSERT_GE(err.size(), line.size());
  EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
}

TEST_F(ScriptTest, UsageErrorsEndWithExitCodeTwo) {
  const std::vector<std::string> cases[] = {
      {"--terminal"},
      {"--download", "x/file/a"},
      {"--terminal", "--download", "--aria2", "x/file/a"},
      {"--terminal", "--format", "csv", "x/file/a"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.front() + " ...");
    err.clear();
    Start(arguments);
    EXPECT_EQ(Finish(), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("linkgrab: ", 0), 0u) << err;
  }
}

}  // namespace
}  // namespace lg
