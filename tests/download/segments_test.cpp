// Downloads over several connections against the in-process stand-in, which can hold each
// connection to a rate and refuse connections over a cap the way file hosts do: the split, a
// free connection halving the largest rest, refusals of every kind, one connection where
// segments do not fit, resume after the process is killed, a full disk at the start, cancel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/download.h"
#include "download/part_record.h"
#include "download/temp_folder.h"
#include "platform/curl_network.h"
#include "tools/standin/standin_service.h"

// The HTTP library under the stand-in is not built with ThreadSanitizer, so the sanitizer does
// not see its own locking between the server's worker threads; its memory operations are left
// out. Races of the program's own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace lg {
namespace {

namespace fs = std::filesystem;
using standin::Faults;
using standin::RecordedRequest;
using standin::StandinFile;
using standin::StandinService;

constexpr std::uint64_t kMiB = 1u << 20;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until done() holds or a minute passes; true when it holds.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// "bytes=A-B" or "bytes=A-": A, or nullopt.
std::optional<std::uint64_t> RangeStart(const std::string& range) {
  if (range.rfind("bytes=", 0) != 0) return std::nullopt;
  return std::stoull(range.substr(6));
}

class SegmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(service_.Start(), 0); }

  void Serve(std::uint64_t size) {
    service_.SetFiles({StandinFile{"f1", "big.bin", "", "", "", size}});
    content_ = standin::GeneratedContent(size);
  }

  DownloadRequest Request(int connections, const std::string& folder) const {
    DownloadRequest request;
    request.address = Text("http://" + service_.hostPort() + "/download/f1/big.bin");
    request.folder = folder;
    request.userAgent = "test-agent/1.0";
    request.referrer = "http://" + service_.hostPort() + "/guest_loginV2.php";
    request.connections = connections;
    return request;
  }

  void SetFaults(const std::function<void(Faults&)>& change) {
    Faults faults = service_.faults();
    change(faults);
    service_.SetFaults(faults);
  }

  // The requests for the file, in order.
  std::vector<RecordedRequest> FileRequests() const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : service_.requests()) {
      if (r.path.rfind("/download/", 0) == 0) found.push_back(r);
    }
    return found;
  }

  // Waits for the download's end and returns the most connections it showed at once.
  static int WaitShowingConnections(const Download& download) {
    int most = 0;
    while (!download.WaitFinished(10)) most = std::max(most, download.progress().connections);
    return most;
  }

  StandinService service_;
  curlnet::NetworkThread network_{curlnet::NetworkLimits{}};
  TempFolder folder_;
  std::string content_;
};

TEST_F(SegmentsTest, ALargeFileIsSplitOverItsConnectionsWithTheSessionsCookieAgentAndReferrer) {
  Serve(16 * kMiB);
  // 4 MiB/s each: the four segments run side by side for about a second.
  SetFaults([](Faults& f) { f.ratePerConnection = 4 * kMiB; });
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\tsession42"));
  Download download(network_, Request(4, folder_.path()));
  const int shown = WaitShowingConnections(download);
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(p.received, 16 * kMiB);
  EXPECT_EQ(p.connections, 0);
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(service_.mostDownloadsAtOnce(), 4);
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"big.bin"});

  // The first request learns the size; the other three ask for their quarters, each only for
  // the version of the file the first one got.
  const std::vector<RecordedRequest> requests = FileRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].range, "");
  std::set<std::string> ranges;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    ranges.insert(requests[i].range);
    EXPECT_EQ(requests[i].ifRange, service_.VersionOfFile("f1")->etag);
  }
  EXPECT_EQ(ranges, (std::set<std::string>{"bytes=4194304-8388607", "bytes=8388608-12582911",
                                           "bytes=12582912-16777215"}));
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.cookie, "PHPSESSID=session42");
    EXPECT_EQ(r.userAgent, "test-agent/1.0");
    EXPECT_EQ(r.referer, "http://" + service_.hostPort() + "/guest_loginV2.php");
  }
}

TEST_F(SegmentsTest, AFreeConnectionTakesTheBackHalfOfTheLargestRest) {
  Serve(16 * kMiB);
  // A .part an earlier download left with [1 MiB, 8 MiB) on the disk: two gaps, one of 1 MiB
  // and one of 8 MiB, for two connections. The first is done long before the second, and then
  // takes the back half of what the second has left.
  const DownloadRequest request = Request(2, folder_.path());
  const std::string part = folder_.path() + "/big.bin.part";
  {
    std::ofstream out(part, std::ios::binary);
    out << std::string(kMiB, '\0') << content_.substr(kMiB, 7 * kMiB);
  }
  PartRecord record;
  record.address = EncodeAddressForTransfer(request.address);
  record.etag = service_.VersionOfFile("f1")->etag;
  record.lastModified = service_.VersionOfFile("f1")->lastModified;
  record.total = 16 * kMiB;
  record.onDisk.Add({kMiB, 8 * kMiB});
  ASSERT_EQ(WritePartRecord(part, record), 0);
  SetFaults([](Faults& f) { f.ratePerConnection = 4 * kMiB; });

  Download download(network_, request);
  ASSERT_TRUE(download.WaitFinished(60000));
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);

  const std::vector<RecordedRequest> requests = FileRequests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].range, "bytes=0-");
  EXPECT_EQ(requests[0].ifRange, record.etag);
  EXPECT_EQ(requests[1].range, "bytes=8388608-16777215");
  // The back half of the second segment's rest: from the middle of what it had left, so at
  // least half way into the 8 MiB gap, and no half under the minimum of 1 MiB.
  const std::optional<std::uint64_t> halved = RangeStart(requests[2].range);
  ASSERT_TRUE(halved) << requests[2].range;
  EXPECT_GE(*halved, 12 * kMiB);
  EXPECT_LE(*halved, 15 * kMiB);
  EXPECT_EQ(requests[2].range, "bytes=" + std::to_string(*halved) + "-16777215");
  // No connection asked for the bytes the .part already held.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    const std::optional<std::uint64_t> start = RangeStart(requests[i].range);
    ASSERT_TRUE(start);
    EXPECT_TRUE(*start >= 8 * kMiB) << requests[i].range;
  }
}

TEST_F(SegmentsTest, RefusedConnectionsLeaveTheDownloadOnTheOnesThatWork) {
  Serve(8 * kMiB);
  struct Case {
    const char* what;
    int refusalStatus;  // what the host answers past two connections; 0: a reset
  };
  const Case cases[] = {
      {"503", 503}, {"429", 429}, {"403", 403}, {"a 200 to the range", 200}, {"a reset", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SetFaults([&](Faults& f) {
      f.ratePerConnection = 8 * kMiB;
      f.maxConnections = 2;
      f.refusalStatus = c.refusalStatus;
    });
    const int refusedBefore = service_.refusedDownloads();
    Download download(network_, Request(4, folder.path()));
    const int shown = WaitShowingConnections(download);
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_TRUE(ReadAll(p.filePath) == content_);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"big.bin"});
    EXPECT_GT(service_.refusedDownloads(), refusedBefore);
    // The row never counts a refused connection. The host lets a connection's place go once its
    // last bytes are in the socket, so on a slow machine the next connection may be answered
    // while this side still reads the tail of the one before: one more than the cap, never all
    // four asked for.
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 3);
    // Let the host forget this download's connections before the next case.
    ASSERT_TRUE(WaitUntil([&] { return service_.runningDownloads() == 0; }));
  }
}

TEST_F(SegmentsTest, AServerThatSendsRangesInPiecesIsAskedForTheRest) {
  Serve(8 * kMiB);
  // Every range response stops after 1.5 MiB; each connection asks again for what is left.
  SetFaults([](Faults& f) { f.longestRange = 3 * kMiB / 2; });
  Download download(network_, Request(2, folder_.path()));
  ASSERT_TRUE(download.WaitFinished(60000));
  const DownloadProgress p = download.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_GT(FileRequests().size(), 3u);
}

TEST_F(SegmentsTest, SmallFilesRangelessServersAndUnknownSizesTakeOneConnection) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::function<void(Faults&)> faults;
  };
  const Case cases[] = {
      {"under 4 MiB", 4 * kMiB - 1, [](Faults&) {}},
      {"a server without ranges", 8 * kMiB, [](Faults& f) { f.refuseRanges = true; }},
      {"an unknown size", 8 * kMiB, [](Faults& f) { f.chunkedDownload = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Serve(c.size);
    service_.SetFaults(Faults{});
    SetFaults(c.faults);
    service_.ClearRequests();
    Download download(network_, Request(8, folder.path()));
    const int shown = WaitShowingConnections(download);
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_TRUE(ReadAll(p.filePath) == content_);
    EXPECT_EQ(FileRequests().size(), 1u);
    EXPECT_LE(shown, 1);
  }
  EXPECT_EQ(service_.mostDownloadsAtOnce(), 1);
}

TEST_F(SegmentsTest, CancelEndsEveryConnectionAndRemovesThePartAndItsRecord) {
  Serve(16 * kMiB);
  SetFaults([](Faults& f) { f.ratePerConnection = kMiB; });
  Download download(network_, Request(4, folder_.path()));
  ASSERT_TRUE(WaitUntil([&] { return download.progress().connections == 4; }));
  download.Cancel();
  ASSERT_TRUE(download.WaitFinished(10000));
  EXPECT_EQ(download.progress().state, DownloadState::kCancelled);
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  ASSERT_TRUE(WaitUntil([&] { return service_.runningDownloads() == 0; }));
}

TEST_F(SegmentsTest, AWriteFailureMidwayFailsInPlainWordsAndTheRecordNamesOnlyWrittenBytes) {
  Serve(16 * kMiB);
  SetFaults([](Faults& f) { f.ratePerConnection = 8 * kMiB; });
  // The disk fills once 6 MiB are written, whichever connection writes.
  std::atomic<std::uint64_t> written{0};
  auto fullAfterSixMiB = [&written](int fd, const void* data, std::size_t size,
                                    off_t offset) -> ssize_t {
    if (written.fetch_add(size) + size > 6 * kMiB) {
      errno = ENOSPC;
      return -1;
    }
    return ::pwrite(fd, data, size, offset);
  };
  const DownloadRequest request = Request(4, folder_.path());
  {
    Download download(network_, request, fullAfterSixMiB);
    ASSERT_TRUE(download.WaitFinished(60000));
    EXPECT_EQ(download.progress().state, DownloadState::kFailed);
    EXPECT_EQ(download.progress().error, DownloadError::kDiskFull);
  }
  const std::string part = folder_.path() + "/big.bin.part";
  const std::optional<PartRecord> record = ReadPartRecord(part);
  ASSERT_TRUE(record);
  const std::string bytes = ReadAll(part);
  std::uint64_t named = 0;
  for (const ByteRange& range : record->onDisk.ranges()) {
    ASSERT_LE(range.end, bytes.size());
    EXPECT_TRUE(bytes.compare(range.first, range.end - range.first, content_, range.first,
                              range.end - range.first) == 0)
        << "[" << range.first << "," << range.end << ")";
    named += range.end - range.first;
  }
  EXPECT_GT(named, 0u);
  EXPECT_LE(named, 6 * kMiB);

  // The next download fetches only what is missing and ends byte-exact.
  SetFaults([](Faults& f) { f.ratePerConnection = 0; });
  Download again(network_, request);
  ASSERT_TRUE(again.WaitFinished(60000));
  ASSERT_EQ(again.progress().state, DownloadState::kDone)
      << DownloadErrorText(again.progress()).bytes();
  EXPECT_TRUE(again.progress().resumed);
  EXPECT_TRUE(ReadAll(again.progress().filePath) == content_);
}

// download_child, run with the given words before it (a wrapper such as unshare) and its own
// arguments; its one line of output and its exit status as waitpid gives it.
struct ChildRun {
  pid_t pid = -1;
  FILE* output = nullptr;

  explicit ChildRun(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    output = fdopen(out[0], "r");
  }
  ~ChildRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (output) std::fclose(output);
  }
  // Kills it with SIGKILL: no destructor, no last record, as a crash or a power cut ends it.
  void Kill() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Its line, once it has ended ("" when it printed none).
  std::string Finish() {
    char line[256] = "";
    const bool read = output && std::fgets(line, sizeof line, output);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return read ? line : "";
  }
};

std::string ChildProgram() {
  return LINKGRAB_BIN_DIR "/download_child";
}

std::string Line(DownloadState state, DownloadError error, std::uint64_t received) {
  return std::to_string(static_cast<int>(state)) + " " + std::to_string(static_cast<int>(error)) +
         " " + std::to_string(received) + "\n";
}

TEST_F(SegmentsTest, AfterTheProcessIsKilledTheDownloadResumesByteExact) {
  Serve(16 * kMiB);
  // 1 MiB/s each: four seconds over four connections; the record catches up every two.
  SetFaults([](Faults& f) { f.ratePerConnection = kMiB; });
  const DownloadRequest request = Request(4, folder_.path());
  const std::string part = folder_.path() + "/big.bin.part";
  std::optional<PartRecord> record;
  {
    ChildRun child({ChildProgram(), std::string(request.address.view()), folder_.path(), "4"});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitUntil([&] {
      record = ReadPartRecord(part);
      return record && !record->onDisk.empty();
    }));
    child.Kill();
  }
  // What the record names is on the disk, and the record does not call the file whole.
  record = ReadPartRecord(part);
  ASSERT_TRUE(record);
  const std::string bytes = ReadAll(part);
  std::uint64_t named = 0;
  for (const ByteRange& range : record->onDisk.ranges()) {
    ASSERT_LE(range.end, bytes.size());
    EXPECT_TRUE(bytes.compare(range.first, range.end - range.first, content_, range.first,
                              range.end - range.first) == 0)
        << "[" << range.first << "," << range.end << ")";
    named += range.end - range.first;
  }
  EXPECT_LT(named, 16 * kMiB);

  // Started again, at full speed, it continues from the record and ends byte-exact.
  SetFaults([](Faults& f) { f.ratePerConnection = 0; });
  ASSERT_TRUE(WaitUntil([&] { return service_.runningDownloads() == 0; }));
  service_.ClearRequests();
  ChildRun again({ChildProgram(), std::string(request.address.view()), folder_.path(), "4"});
  EXPECT_EQ(again.Finish(), Line(DownloadState::kDone, DownloadError::kNone, 16 * kMiB));
  EXPECT_TRUE(ReadAll(folder_.path() + "/big.bin") == content_);
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"big.bin"});
  const std::vector<RecordedRequest> requests = FileRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(record->onDisk.PrefixEnd()) + "-");
  EXPECT_EQ(requests[0].ifRange, service_.VersionOfFile("f1")->etag);
}

TEST_F(SegmentsTest, AFullDiskShowsAtTheStartBeforeAnyByteIsFetched) {
  // A download folder on a 4 MiB file system of its own (a tmpfs in a mount namespace of the
  // child's, made as root in a user namespace where the system lets one be made), and a file of
  // 8 MiB: the room for it is reserved first, and that fails before a byte of the body is read.
  Serve(8 * kMiB);
  const std::string request(Request(4, folder_.path()).address.view());
  const std::string script =
      "mount -t tmpfs -o size=4m tmpfs \"$1\" || exit 99; shift; exec \"$@\"";
  std::string line;
  for (const std::vector<std::string>& wrapper :
       {std::vector<std::string>{"unshare", "--user", "--map-root-user", "--mount"},
        std::vector<std::string>{"unshare", "--mount"}}) {
    std::vector<std::string> arguments = wrapper;
    for (const std::string& word :
         {std::string("sh"), std::string("-c"), script, std::string("sh"), folder_.path(),
          ChildProgram(), request, folder_.path(), std::string("4")}) {
      arguments.push_back(word);
    }
    service_.ClearRequests();
    ChildRun child(arguments);
    line = child.Finish();
    if (!line.empty()) break;
  }
  if (line.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  EXPECT_EQ(line, Line(DownloadState::kFailed, DownloadError::kDiskFull, 0));
  EXPECT_EQ(FileRequests().size(), 1u);
}

}  // namespace
}  // namespace lg
