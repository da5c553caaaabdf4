// File downloads against the in-process stand-in: whole files, resume, refused ranges, names from
// Content-Disposition, hostile names, a full disk, cancel and close mid-download.
#include "download/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "download/temp_folder.h"
#include "platform/curl_network.h"
#include "text/codepages.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

namespace fs = std::filesystem;
using standin::Disposition;
using standin::Faults;
using standin::StandinFile;
using standin::StandinService;

constexpr std::uint64_t kSize = 3u << 20;  // several pieces of the network thread's buffer
const char kName[] = "项目资料汇总（第二版）.zip";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StandinFile file{"f1", kName, "", "", "", kSize};
    service_.SetFiles({file});
    ASSERT_GT(service_.Start(), 0);
    content_ = standin::GeneratedContent(kSize);
  }

  DownloadRequest Request(const std::string& fileId = "f1") const {
    DownloadRequest request;
    request.address =
        Text("http://" + service_.hostPort() + "/download/" + fileId + "/" + "some-name.zip");
    request.folder = folder_.path() + "/downloads";  // made by the download
    request.userAgent = "test-agent/1.0";
    request.referrer = "http://" + service_.hostPort() + "/guest_loginV2.php";
    return request;
  }

  void SetFaults(const std::function<void(Faults&)>& change) {
    Faults faults = service_.faults();
    change(faults);
    service_.SetFaults(faults);
  }

  std::string Folder() const { return folder_.path() + "/downloads"; }

  StandinService service_;
  curlnet::NetworkThread network_{curlnet::NetworkLimits{}};
  TempFolder folder_;
  std::string content_;
};

TEST_F(DownloadTest, WholeFileArrivesByteExactWithTheSessionCookieAgentAndReferrer) {
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\tsession42"));
  Download download(network_, Request());
  ASSERT_TRUE(download.WaitFinished(30000));
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_EQ(p.fileName, kName);  // from filename*=UTF-8''...
  EXPECT_EQ(p.filePath, Folder() + "/" + kName);
  EXPECT_EQ(p.received, kSize);
  EXPECT_EQ(p.total, kSize);
  EXPECT_FALSE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(fs::directory_iterator(Folder())->path().filename().string(), kName);

  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].cookie, "PHPSESSID=session42");
  EXPECT_EQ(requests[0].userAgent, "test-agent/1.0");
  EXPECT_EQ(requests[0].referer, "http://" + service_.hostPort() + "/guest_loginV2.php");
  EXPECT_EQ(requests[0].range, "");
}

TEST_F(DownloadTest, ResumesAfterACutWithARangeRequest) {
  SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
  {
    Download first(network_, Request());
    ASSERT_TRUE(first.WaitFinished(30000));
    const DownloadProgress p = first.progress();
    EXPECT_EQ(p.state, DownloadState::kFailed);
    EXPECT_EQ(p.error, DownloadError::kConnectionLost) << DownloadErrorText(p).bytes();
  }
  // Only the .part, named after the address, holding a prefix of the file.
  ASSERT_EQ(folder_.Names("/downloads"), std::set<std::string>{"some-name.zip.part"});
  const std::string part = Folder() + "/some-name.zip.part";
  const std::string partial = ReadAll(part);
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), kSize);
  EXPECT_EQ(partial, content_.substr(0, partial.size()));

  service_.ClearRequests();
  Download second(network_, Request());
  ASSERT_TRUE(second.WaitFinished(30000));
  const DownloadProgress p = second.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_FALSE(fs::exists(part));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(partial.size()) + "-");
}

TEST_F(DownloadTest, AServerThatRefusesRangesStartsTheFileOver) {
  SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
  {
    Download first(network_, Request());
    ASSERT_TRUE(first.WaitFinished(30000));
  }
  SetFaults([](Faults& f) { f.refuseRanges = true; });
  Download second(network_, Request());
  ASSERT_TRUE(second.WaitFinished(30000));
  const DownloadProgress p = second.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_FALSE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"), std::set<std::string>{kName});
}

TEST_F(DownloadTest, ARangeForAnotherFileStartsOverCleanly) {
  // A .part longer than the file: the server cannot continue it, so it is fetched whole again.
  fs::create_directories(Folder());
  std::ofstream(Folder() + "/some-name.zip.part", std::ios::binary) << std::string(kSize + 10, 'x');
  Download download(network_, Request());
  ASSERT_TRUE(download.WaitFinished(30000));
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(fs::directory_iterator(Folder())->path().filename().string(), kName);
}

TEST_F(DownloadTest, NamesComeFromContentDispositionAndStayInsideTheFolder) {
  struct Case {
    const char* what;
    Disposition disposition;
    std::optional<std::string> header;
    std::string expected;
  };
  const Case cases[] = {
      {"GBK bytes in filename", Disposition::kGbk, std::nullopt, kName},
      {"no header: the address's last segment", Disposition::kNone, std::nullopt, "some-name.zip"},
      {"hostile relative path", Disposition::kUtf8, "attachment; filename=\"../../x\"", "x"},
      {"hostile absolute path", Disposition::kUtf8, "attachment; filename*=UTF-8''%2Fetc%2Fpasswd",
       "passwd"},
      {"dots only", Disposition::kUtf8, "attachment; filename=\"..\"", "download"},
      {"control characters", Disposition::kUtf8, "attachment; filename*=UTF-8''a%0A%01b.txt",
       "ab.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SetFaults([&](Faults& f) {
      f.disposition = c.disposition;
      f.dispositionOverride = c.header;
    });
    DownloadRequest request = Request();
    request.folder = folder.path() + "/a/b";
    Download download(network_, request);
    ASSERT_TRUE(download.WaitFinished(30000));
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_EQ(p.fileName, c.expected);
    EXPECT_EQ(folder.Names("/a/b"), std::set<std::string>{c.expected});
    EXPECT_TRUE(ReadAll(request.folder + "/" + c.expected) == content_);
    // Nothing landed above the download folder.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"a"});
    EXPECT_EQ(folder.Names("/a"), std::set<std::string>{"b"});
  }
}

TEST_F(DownloadTest, AnExistingFileIsNeverOverwritten) {
  fs::create_directories(Folder());
  std::ofstream(Folder() + "/" + kName) << "mine";
  std::ofstream(Folder() + "/项目资料汇总（第二版） (1).zip") << "mine too";
  Download download(network_, Request());
  ASSERT_TRUE(download.WaitFinished(30000));
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_EQ(p.filePath, Folder() + "/项目资料汇总（第二版） (2).zip");
  EXPECT_EQ(ReadAll(Folder() + "/" + kName), "mine");
  EXPECT_EQ(ReadAll(Folder() + "/项目资料汇总（第二版） (1).zip"), "mine too");
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
}

TEST_F(DownloadTest, AFullDiskFailsInPlainWordsAndLeavesOnlyThePart) {
  std::uint64_t written = 0;
  auto fullAfterOneMiB = [&written](int fd, const void* data, std::size_t size) -> ssize_t {
    if (written + size > (1u << 20)) {
      errno = ENOSPC;
      return -1;
    }
    written += size;
    return ::write(fd, data, size);
  };
  Download download(network_, Request(), fullAfterOneMiB);
  ASSERT_TRUE(download.WaitFinished(30000));
  const DownloadProgress p = download.progress();
  EXPECT_EQ(p.state, DownloadState::kFailed);
  EXPECT_EQ(p.error, DownloadError::kDiskFull);
  EXPECT_EQ(DownloadErrorText(p).bytes(), "\xb4\xc5\xc5\xcc\xd2\xd1\xc2\xfa");  // 磁盘已满
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"downloads"});
  const std::string part = ReadAll(Folder() + "/some-name.zip.part");
  EXPECT_EQ(part, content_.substr(0, part.size()));
  EXPECT_FALSE(fs::exists(Folder() + "/" + kName));
}

TEST_F(DownloadTest, HttpErrorsAndUnreachableHostsFailInPlainWords) {
  Download missing(network_, Request("no-such-file"));
  ASSERT_TRUE(missing.WaitFinished(30000));
  EXPECT_EQ(missing.progress().error, DownloadError::kHttpError);
  EXPECT_EQ(missing.progress().httpStatus, 404);
  // 服务器返回错误：HTTP 404
  EXPECT_EQ(DownloadErrorText(missing.progress()).bytes(),
            "\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb5\xbb\xd8\xb4\xed\xce\xf3\xa3\xbaHTTP 404");

  StandinService closed;
  const int port = closed.Start();
  closed.Stop();
  DownloadRequest request = Request();
  request.address = Text("http://127.0.0.1:" + std::to_string(port) + "/download/f1/a");
  Download unreachable(network_, request);
  ASSERT_TRUE(unreachable.WaitFinished(30000));
  EXPECT_EQ(unreachable.progress().error, DownloadError::kCannotConnect);
  EXPECT_FALSE(fs::exists(Folder() + "/a.part"));
}

TEST_F(DownloadTest, NoDataForTheTimeOutFails) {
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  DownloadRequest request = Request();
  request.noDataTimeoutSeconds = 1;
  Download download(network_, request);
  ASSERT_TRUE(download.WaitFinished(15000));
  const DownloadProgress p = download.progress();
  EXPECT_EQ(p.error, DownloadError::kNoData);
  // 1 秒内没有收到数据
  EXPECT_EQ(DownloadErrorText(p).bytes(),
            "1 \xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xca\xd5\xb5\xbd\xca\xfd\xbe\xdd");
  EXPECT_FALSE(fs::exists(Folder() + "/" + kName));
}

TEST_F(DownloadTest, ChunkedBodiesCompleteAtTheirEndAndFailWhenCut) {
  SetFaults([](Faults& f) { f.chunkedDownload = true; });
  {
    Download download(network_, Request());
    ASSERT_TRUE(download.WaitFinished(30000));
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_FALSE(p.total.has_value());
    EXPECT_TRUE(ReadAll(p.filePath) == content_);
  }
  TempFolder other;
  SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
  DownloadRequest request = Request();
  request.folder = other.path();
  Download cut(network_, request);
  ASSERT_TRUE(cut.WaitFinished(30000));
  EXPECT_EQ(cut.progress().error, DownloadError::kConnectionLost);
  EXPECT_EQ(other.Names(), std::set<std::string>{"some-name.zip.part"});
}

TEST_F(DownloadTest, CancelEndsAtOnceAndRemovesThePart) {
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  Download download(network_, Request());
  while (download.progress().received == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  download.Cancel();
  ASSERT_TRUE(download.WaitFinished(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(download.progress().state, DownloadState::kCancelled);
  EXPECT_TRUE(folder_.Names() == std::set<std::string>{"downloads"});
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(DownloadTest, ClosingMidDownloadKeepsThePartForALaterResume) {
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  {
    Download download(network_, Request());
    while (download.progress().received < kSize / 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Leaving the scope ends the download the way closing the program does.
  }
  const std::string part = Folder() + "/some-name.zip.part";
  EXPECT_EQ(ReadAll(part).size(), kSize / 2);
  SetFaults([](Faults& f) { f.stallDownloadMs = 0; });
  Download again(network_, Request());
  ASSERT_TRUE(again.WaitFinished(30000));
  EXPECT_TRUE(again.progress().resumed);
  EXPECT_TRUE(ReadAll(again.progress().filePath) == content_);
}

}  // namespace
}  // namespace lg
