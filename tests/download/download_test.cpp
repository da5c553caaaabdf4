// File downloads against the in-process stand-in: whole files, resume only of the download's own
// .part and only of an unchanged file, refused ranges, names from Content-Disposition, hostile
// names and planted files in the folder, a full disk, cancel and close mid-download.
#include "download/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "download/part_record.h"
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

// 3u << 20 = 3,145,728 bytes.
constexpr std::uint64_t kSize = 3u << 20;  // several pieces of the network thread's buffer
// Non-ASCII with full-width brackets, sent by the service in Content-Disposition. The saved name
// must come out byte for byte.
const char kName[] = "项目资料汇总（第二版）.zip";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any existing file at the path and writes the bytes.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The content with every byte from `from` on changed: another version of the same file.
std::string Changed(std::string content, std::size_t from) {
  // ~ flips every bit, so each byte from `from` on differs from the original while the size stays
  // the same.
  for (std::size_t i = from; i < content.size(); ++i) content[i] = static_cast<char>(~content[i]);
  return content;
}

// There is no time limit of its own: it loops until the condition holds.
void WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class DownloadTest : public ::testing::Test {
 protected:
  // Every test starts with the single file "f1", of kSize generated bytes, and content_ holds the
  // bytes it must arrive as.
  void SetUp() override {
    StandinFile file{"f1", kName, "", "", "", kSize};
    service_.SetFiles({file});
    ASSERT_GT(service_.Start(), 0);
    content_ = standin::GeneratedContent(kSize);
  }

  // The address ends in "some-name.zip", a name other than the served one. The .part is named
  // after the address, while the finished file takes the Content-Disposition name.
  DownloadRequest Request(const std::string& fileId = "f1") const {
    DownloadRequest request;
    request.address =
        Text("http://" + service_.hostPort() + "/download/" + fileId + "/" + "some-name.zip");
    request.folder = folder_.path() + "/downloads";  // made by the download
    request.userAgent = "test-agent/1.0";
    request.referrer = "http://" + service_.hostPort() + "/guest_loginV2.php";
    return request;
  }

  // Read, change, write back. Faults persist across downloads within a test until changed again.
  void SetFaults(const std::function<void(Faults&)>& change) {
    Faults faults = service_.faults();
    change(faults);
    service_.SetFaults(faults);
  }

  std::string Folder() const { return folder_.path() + "/downloads"; }
  // The same address Request() builds. A record must name exactly this text to tie a .part to it.
  std::string Url(const std::string& fileId = "f1") const {
    return "http://" + service_.hostPort() + "/download/" + fileId + "/some-name.zip";
  }

  // Downloads the address once with the body cut halfway: its .part, named after the address,
  // stays with half the file. Returns the .part's path.
  std::string CutHalfway(const DownloadRequest& request) {
    // Only the next download is cut. Later ones run whole unless the faults change again.
    SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
    Download cut(network_, request);
    EXPECT_TRUE(cut.WaitFinished(30000));
    // A cut body must end as kConnectionLost, so the .part is kept.
    EXPECT_EQ(cut.progress().error, DownloadError::kConnectionLost);
    EXPECT_EQ(cut.progress().partName, "some-name.zip.part");
    return request.folder + "/some-name.zip.part";
  }

  StandinService service_;
  curlnet::NetworkThread network_{curlnet::NetworkLimits{}};
  TempFolder folder_;
  std::string content_;
};

// Checks the bytes, the name and the headers of one uncut download.
TEST_F(DownloadTest, WholeFileArrivesByteExactWithTheSessionCookieAgentAndReferrer) {
  // A session cookie for the service's host, path "/": it must reach the file request.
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
  // The folder's first entry must be the finished file under its final name.
  EXPECT_EQ(fs::directory_iterator(Folder())->path().filename().string(), kName);

  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].cookie, "PHPSESSID=session42");
  EXPECT_EQ(requests[0].userAgent, "test-agent/1.0");
  EXPECT_EQ(requests[0].referer, "http://" + service_.hostPort() + "/guest_loginV2.php");
  // A fresh download asks for the whole file, with no Range header.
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
  // Only the .part, named after the address, holding a prefix of the file, and its record.
  ASSERT_EQ(folder_.Names("/downloads"),
            (std::set<std::string>{"some-name.zip.part", "some-name.zip.part.record"}));
  // Named after the address, not after the Content-Disposition name.
  const std::string part = Folder() + "/some-name.zip.part";
  const std::string partial = ReadAll(part);
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), kSize);
  EXPECT_EQ(partial, content_.substr(0, partial.size()));
  // The record ties the .part to this address and this version: the address, the ETag, the total,
  // and one range from 0 covering exactly the bytes held.
  const std::optional<PartRecord> record = ReadPartRecord(part);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->address, Url());
  EXPECT_EQ(record->etag, service_.VersionOfFile("f1")->etag);
  EXPECT_EQ(record->total, kSize);
  EXPECT_EQ(record->onDisk.ranges(), (std::vector<ByteRange>{{0, partial.size()}}));

  // Clears the log, so only the resume's request is counted.
  service_.ClearRequests();
  Download second(network_, Request());
  ASSERT_TRUE(second.WaitFinished(30000));
  const DownloadProgress p = second.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"), std::set<std::string>{kName});
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The range starts at the byte count held. If-Range carries the ETag recorded at the cut.
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(partial.size()) + "-");
  EXPECT_EQ(requests[0].ifRange, service_.VersionOfFile("f1")->etag);
}

// After the cut, the server ignores Range and sends the whole body. The download must start again
// from byte 0 rather than append.
TEST_F(DownloadTest, AServerThatRefusesRangesStartsTheFileOver) {
  SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
  {
    Download first(network_, Request());
    ASSERT_TRUE(first.WaitFinished(30000));
  }
  // Set after the first attempt, so the cut left a .part and record that could have been resumed.
  SetFaults([](Faults& f) { f.refuseRanges = true; });
  Download second(network_, Request());
  ASSERT_TRUE(second.WaitFinished(30000));
  const DownloadProgress p = second.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_FALSE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"), std::set<std::string>{kName});
}

TEST_F(DownloadTest, AStalePartOfAnotherFileIsLeftAloneAndTheFileFetchedWhole) {
  // A .part under the address's name that no record ties to it (another program's, the user's
  // own): never continued, cut or renamed, whatever its size; the download takes the next name.
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The equal-size case would ask for a range starting at the end. The last case holds the right
  // bytes, yet without a record even those are not continued.
  const Case cases[] = {
      {"longer than the file", std::string(kSize + 10, 'x')},
      {"shorter than the file, other bytes", std::string(kSize / 3, 'x')},
      {"as long as the file (a range past the end is refused)", std::string(kSize, 'x')},
      {"the file's own first bytes", content_.substr(0, kSize / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case, so no .part or record from an earlier case is seen.
    TempFolder folder;
    WriteAll(folder.path() + "/some-name.zip.part", c.bytes);
    DownloadRequest request = Request();
    request.folder = folder.path();
    service_.ClearRequests();
    Download download(network_, request);
    ASSERT_TRUE(download.WaitFinished(30000));
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_FALSE(p.resumed);
    // The next name puts " (1)" before the extension: "some-name (1).zip.part".
    EXPECT_EQ(p.partName, "some-name (1).zip.part");
    EXPECT_EQ(p.filePath, folder.path() + "/" + kName);
    EXPECT_TRUE(ReadAll(p.filePath) == content_);
    // The planted .part keeps its bytes untouched.
    EXPECT_TRUE(ReadAll(folder.path() + "/some-name.zip.part") == c.bytes);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"some-name.zip.part", kName}));
    ASSERT_EQ(service_.requests().size(), 1u);
    // No Range is sent: nothing already on disk counts.
    EXPECT_EQ(service_.requests()[0].range, "");
  }
}

TEST_F(DownloadTest, AFileThatChangedOnTheServerComesBackWholeInsteadOfContinued) {
  // The first attempt is cut halfway; the file then changes on the server. The resume names the
  // version it holds (If-Range), so the changed file comes back whole.
  struct Case {
    const char* what;
    bool etag;  // else only Last-Modified
    std::string second;
    bool resumed;
  };
  // A copy of content_, so the "unchanged" cases serve identical bytes as a body of their own.
  const std::string same = content_;
  // The date cases omit the ETag, so the record and If-Range fall back to Last-Modified. Each
  // changed version is whole and not continued, even the longer one, which starts with the .part's
  // bytes.
  const Case cases[] = {
      {"unchanged, by ETag", true, same, true},
      {"unchanged, by date", false, same, true},
      {"same size, other bytes, by ETag", true, Changed(content_, kSize / 4), false},
      {"same size, other bytes, by date", false, Changed(content_, kSize / 4), false},
      {"longer", true, content_ + "more bytes", false},
      {"shorter, still longer than the .part", true, Changed(content_, 0).substr(0, kSize - 999),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // Start from the first version, served from a body of its own as the second one is.
    service_.SetFiles({StandinFile{"f1", kName, "", "", content_, 0}});
    SetFaults([&](Faults& f) {
      // Decides which validator the service sends for both versions in this case.
      f.omitEtag = !c.etag;
      f.cutNextDownloads = 0;
    });
    // Taken before the cut. These validators go into the record and come back in If-Range.
    const standin::FileVersion first = *service_.VersionOfFile("f1");
    DownloadRequest request = Request();
    request.folder = folder.path();
    const std::string part = CutHalfway(request);
    const std::size_t held = ReadAll(part).size();
    ASSERT_GT(held, 0u);

    // Installs the second version under the same id and address. In the unchanged cases it is byte
    // for byte the first.
    service_.SetFiles({StandinFile{"f1", kName, "", "", c.second, 0}});
    service_.ClearRequests();
    Download again(network_, request);
    ASSERT_TRUE(again.WaitFinished(30000));
    const DownloadProgress p = again.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_EQ(p.resumed, c.resumed);
    EXPECT_TRUE(ReadAll(p.filePath) == c.second);
    EXPECT_EQ(folder.Names(), std::set<std::string>{kName});
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A range is always asked for, since the record ties the .part to the address. Whether it is
    // honoured is up to the server, judging by If-Range.
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(held) + "-");
    EXPECT_EQ(requests[0].ifRange, c.etag ? first.etag : first.lastModified);
  }
}

TEST_F(DownloadTest, WithoutAValidatorAPartIsNeverContinued) {
  // Nothing would tell a changed file from the one the .part holds: the download starts over,
  // in the same .part.
  SetFaults([](Faults& f) {
    f.omitEtag = true;
    f.omitLastModified = true;
  });
  // The cut leaves a .part whose record holds no version to compare.
  CutHalfway(Request());
  service_.ClearRequests();
  Download again(network_, Request());
  ASSERT_TRUE(again.WaitFinished(30000));
  const DownloadProgress p = again.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_FALSE(p.resumed);
  // The same .part name is kept, not a " (1)" one, because the record ties it to this address.
  EXPECT_EQ(p.partName, "some-name.zip.part");
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"), std::set<std::string>{kName});
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].range, "");
}

TEST_F(DownloadTest, AnotherAddressWithTheSameNameNeverContinuesThePart) {
  // Two files whose addresses end in the same name: the second never continues the first's .part,
  // and the first still resumes its own afterwards.
  const std::string other = Changed(content_, 0);
  // f2 serves the inverted bytes as a body of its own, while f1 serves generated content.
  service_.SetFiles(
      {StandinFile{"f1", kName, "", "", "", kSize}, StandinFile{"f2", kName, "", "", other, 0}});
  // With no Content-Disposition, both files take the address's last segment, "some-name.zip".
  SetFaults([](Faults& f) { f.disposition = Disposition::kNone; });
  const std::string firstPart = CutHalfway(Request("f1"));
  const std::string held = ReadAll(firstPart);

  Download second(network_, Request("f2"));
  ASSERT_TRUE(second.WaitFinished(30000));
  DownloadProgress p = second.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_FALSE(p.resumed);
  // The record ties "some-name.zip.part" to f1's address, so f2 takes the next .part name.
  EXPECT_EQ(p.partName, "some-name (1).zip.part");
  // No file of that name exists yet, so f2 finishes under the plain name.
  EXPECT_EQ(p.filePath, Folder() + "/some-name.zip");
  EXPECT_TRUE(ReadAll(p.filePath) == other);
  EXPECT_TRUE(ReadAll(firstPart) == held);
  const std::optional<PartRecord> record = ReadPartRecord(firstPart);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->address, Url("f1"));

  Download first(network_, Request("f1"));
  ASSERT_TRUE(first.WaitFinished(30000));
  p = first.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  // "some-name.zip" now belongs to f2, so f1's resumed file takes the next name.
  EXPECT_EQ(p.filePath, Folder() + "/some-name (1).zip");
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"),
            (std::set<std::string>{"some-name.zip", "some-name (1).zip"}));
}

TEST_F(DownloadTest, APartTheRecordCallsCompleteFinishesOnlyWhenTheServerConfirmsIt) {
  // Every byte on the disk but not yet renamed (the program ended in between): a range past the
  // end is refused (416) with the size, which finishes the file without fetching it again; a
  // record of another version gets the whole file instead.
  struct Case {
    const char* what;
    // A made-up value stands for another version; the empty string means the service's current
    // ETag.
    std::string etag;  // empty: the server's current one
    std::string bytes;
    bool resumed;
  };
  const Case cases[] = {
      {"same version", "", content_, true},
      {"older version", "\"older\"", std::string(kSize, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string part = folder.path() + "/some-name.zip.part";
    WriteAll(part, c.bytes);
    PartRecord record;
    record.address = Url();
    record.etag = c.etag.empty() ? service_.VersionOfFile("f1")->etag : c.etag;
    record.total = kSize;
    // The record claims every byte from 0 to kSize.
    record.onDisk.Add({0, kSize});
    // 0 means the record was written.
    ASSERT_EQ(WritePartRecord(part, record), 0);
    DownloadRequest request = Request();
    request.folder = folder.path();
    service_.ClearRequests();
    Download download(network_, request);
    ASSERT_TRUE(download.WaitFinished(30000));
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_EQ(p.resumed, c.resumed);
    EXPECT_TRUE(ReadAll(p.filePath) == content_);
    EXPECT_EQ(folder.Names(), std::set<std::string>{kName});
    ASSERT_EQ(service_.requests().size(), 1u);
    // Both cases ask for a range starting at kSize. The same version gets a 416 with the size,
    // which finishes the file. For the older version If-Range does not match, so the whole file
    // comes back.
    EXPECT_EQ(service_.requests()[0].range, "bytes=" + std::to_string(kSize) + "-");
  }
}

TEST_F(DownloadTest, PlantedLinksPipesAndFoldersUnderThePartsNameNeverReceiveAByte) {
  // Something that is not a regular file under the .part's name. Without a record naming the
  // address it is someone else's: the download takes the next name. With one, the download is
  // refused in plain words. Either way nothing is written through it or renamed into place.
  struct Case {
    const char* what;
    std::function<void(const std::string& part, const std::string& victim)> plant;
  };
  const Case cases[] = {
      {"link to a file",
       [](const std::string& part, const std::string& victim) {
         // The link points at a file outside the download folder. A write through it would change
         // "precious".
         ASSERT_EQ(::symlink(victim.c_str(), part.c_str()), 0);
       }},
      {"dangling link",
       [](const std::string& part, const std::string& victim) {
         // The link points at a path that does not exist yet. Opening through it could create the
         // file, which the check of the outside folder's names would reveal.
         ASSERT_EQ(::symlink((victim + ".new").c_str(), part.c_str()), 0);
       }},
      {"pipe", [](const std::string& part,
                  const std::string&) { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }},
      {"folder", [](const std::string& part,
                    const std::string&) { ASSERT_EQ(::mkdir(part.c_str(), 0700), 0); }},
  };
  for (const bool withRecord : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withRecord ? ", with a record" : ""));
      // A separate folder holding the file the links aim at, so writes through a link show up
      // outside the download folder.
      TempFolder outside;
      const std::string victim = outside.path() + "/precious";
      WriteAll(victim, "keep me");
      TempFolder folder;
      const std::string part = folder.path() + "/some-name.zip.part";
      c.plant(part, victim);
      if (withRecord) {
        PartRecord record;
        record.address = Url();
        record.etag = service_.VersionOfFile("f1")->etag;
        record.total = kSize;
        // Claims the first 7 bytes, so the record ties the planted entry to this address.
        record.onDisk.Add({0, 7});
        ASSERT_EQ(WritePartRecord(part, record), 0);
      }
      DownloadRequest request = Request();
      request.folder = folder.path();
      Download download(network_, request);
      ASSERT_TRUE(download.WaitFinished(30000));
      const DownloadProgress p = download.progress();
      // With a record, the download fails and leaves both the planted entry and the record as they
      // were.
      if (withRecord) {
        EXPECT_EQ(p.state, DownloadState::kFailed);
        EXPECT_EQ(p.error, DownloadError::kNotRegularFile);
        // 下载的临时文件不是普通文件：some-name.zip.part
        EXPECT_EQ(DownloadErrorText(p).bytes(),
                  "\xcf\xc2\xd4\xd8\xb5\xc4\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xb2\xbb\xca\xc7\xc6\xd5"
                  "\xcd\xa8\xce\xc4\xbc\xfe\xa3\xbasome-name.zip.part");
        EXPECT_EQ(folder.Names(),
                  (std::set<std::string>{"some-name.zip.part", "some-name.zip.part.record"}));
      } else {
        ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
        EXPECT_EQ(p.filePath, folder.path() + "/" + kName);
        // symlink_status does not follow links: the finished file is a real file, not the planted
        // link renamed.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.filePath)));
        EXPECT_TRUE(ReadAll(p.filePath) == content_);
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"some-name.zip.part", kName}));
      }
      // The planted entry itself stays as it was.
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(part)));
      EXPECT_TRUE(ReadAll(victim) == "keep me");
      EXPECT_EQ(outside.Names(), std::set<std::string>{"precious"});
    }
  }
}

TEST_F(DownloadTest, TwoDownloadsOfOneAddressAtOnceKeepApartAndCancelOnlyTheirOwn) {
  // The service sends half the file and then stalls for 20 s, as the exact kSize / 2 bytes checked
  // below show.
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  auto first = std::make_unique<Download>(network_, Request());
  // The first download holds its .part before the second starts, so the second must pick another
  // name.
  WaitUntil([&] { return first->progress().received >= kSize / 2; });
  Download second(network_, Request());
  WaitUntil([&] { return second.progress().received >= kSize / 2; });
  EXPECT_EQ(first->progress().partName, "some-name.zip.part");
  EXPECT_EQ(second.progress().partName, "some-name (1).zip.part");
  EXPECT_EQ(folder_.Names("/downloads"),
            (std::set<std::string>{"some-name.zip.part", "some-name.zip.part.record",
                                   "some-name (1).zip.part", "some-name (1).zip.part.record"}));

  // Cancels only the second download. Its .part and record go, while the first download's stay.
  second.Cancel();
  ASSERT_TRUE(second.WaitFinished(5000));
  EXPECT_EQ(second.progress().state, DownloadState::kCancelled);
  EXPECT_EQ(folder_.Names("/downloads"),
            (std::set<std::string>{"some-name.zip.part", "some-name.zip.part.record"}));

  // The first one, ended without a cancel, is continued by the next download of the address.
  first.reset();
  // Destroying the first without Cancel keeps its half .part, the way closing the program does.
  const std::string part = Folder() + "/some-name.zip.part";
  EXPECT_TRUE(ReadAll(part) == content_.substr(0, kSize / 2));
  // Stall off, so the third download can finish.
  SetFaults([](Faults& f) { f.stallDownloadMs = 0; });
  Download third(network_, Request());
  ASSERT_TRUE(third.WaitFinished(30000));
  const DownloadProgress p = third.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  EXPECT_TRUE(ReadAll(p.filePath) == content_);
  EXPECT_EQ(folder_.Names("/downloads"), std::set<std::string>{kName});
}

TEST_F(DownloadTest, NamesComeFromContentDispositionAndStayInsideTheFolder) {
  struct Case {
    // A header, when given, replaces the service's Content-Disposition as sent. Otherwise the
    // disposition mode decides the header.
    const char* what;
    Disposition disposition;
    std::optional<std::string> header;
    std::string expected;
  };
  // Path parts are stripped down to the last name, a name of only dots becomes "download", and
  // control characters are dropped.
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
    // Two folder levels that do not exist yet; the download creates both.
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
    // The nested folder holds only the one folder level below it.
    EXPECT_EQ(folder.Names("/a"), std::set<std::string>{"b"});
  }
}

// Both "mine" files stay as they are, and the download counts on to " (2)".
TEST_F(DownloadTest, AnExistingFileIsNeverOverwritten) {
  // Made beforehand, so the files can be placed before the download starts.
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
  // Counts only the bytes actually written.
  std::uint64_t written = 0;
  auto fullAfterOneMiB = [&written](int fd, const void* data, std::size_t size,
                                    off_t offset) -> ssize_t {
    // A write that would take the total past 1,048,576 bytes fails with ENOSPC. The 3 MiB file
    // therefore fails partway through.
    if (written + size > (1u << 20)) {
      errno = ENOSPC;
      return -1;
    }
    written += size;
    return ::pwrite(fd, data, size, offset);
  };
  // The third argument takes the place of pwrite for every write to the .part.
  Download download(network_, Request(), fullAfterOneMiB);
  ASSERT_TRUE(download.WaitFinished(30000));
  const DownloadProgress p = download.progress();
  EXPECT_EQ(p.state, DownloadState::kFailed);
  EXPECT_EQ(p.error, DownloadError::kDiskFull);
  EXPECT_EQ(DownloadErrorText(p).bytes(), "\xb4\xc5\xc5\xcc\xd2\xd1\xc2\xfa");  // 磁盘已满
  // Nothing besides the downloads folder at the top level.
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"downloads"});
  const std::string part = ReadAll(Folder() + "/some-name.zip.part");
  // The bytes written before the failure are a true prefix of the file.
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
  // Started and then stopped, leaving a port that nothing listens on.
  const int port = closed.Start();
  closed.Stop();
  DownloadRequest request = Request();
  request.address = Text("http://127.0.0.1:" + std::to_string(port) + "/download/f1/a");
  Download unreachable(network_, request);
  ASSERT_TRUE(unreachable.WaitFinished(30000));
  EXPECT_EQ(unreachable.progress().error, DownloadError::kCannotConnect);
  // A download that never connects leaves no .part behind.
  EXPECT_FALSE(fs::exists(Folder() + "/a.part"));
}

TEST_F(DownloadTest, NoDataForTheTimeOutFails) {
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  DownloadRequest request = Request();
  // A 1 s no-data limit against a 20 s stall. It must fail well within the 15 s wait.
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
  // Chunked bodies carry no Content-Length, so the total stays unknown and the end of the body is
  // the only sign of completion.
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
  // A cut chunked body fails rather than passing for a whole file, and it keeps its .part and
  // record.
  SetFaults([](Faults& f) { f.cutNextDownloads = 1; });
  DownloadRequest request = Request();
  request.folder = other.path();
  Download cut(network_, request);
  ASSERT_TRUE(cut.WaitFinished(30000));
  EXPECT_EQ(cut.progress().error, DownloadError::kConnectionLost);
  EXPECT_EQ(other.Names(),
            (std::set<std::string>{"some-name.zip.part", "some-name.zip.part.record"}));
}

TEST_F(DownloadTest, CancelEndsAtOnceAndRemovesThePart) {
  SetFaults([](Faults& f) { f.stallDownloadMs = 20000; });
  Download download(network_, Request());
  // Waits for the first bytes, so the cancel lands mid-transfer during the stall.
  while (download.progress().received == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  download.Cancel();
  ASSERT_TRUE(download.WaitFinished(5000));
  // Must end in under 2 s even though the service stalls for 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(download.progress().state, DownloadState::kCancelled);
  EXPECT_TRUE(folder_.Names() == std::set<std::string>{"downloads"});
  // The download folder stays, empty: no .part and no record are left.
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
  // Exactly half, the point at which the service stalls.
  EXPECT_EQ(ReadAll(part).size(), kSize / 2);
  // The record claims exactly the bytes that are there.
  const std::optional<PartRecord> record = ReadPartRecord(part);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->onDisk.ranges(), (std::vector<ByteRange>{{0, kSize / 2}}));
  // Stall off, so the resume can run to the end.
  SetFaults([](Faults& f) { f.stallDownloadMs = 0; });
  Download again(network_, Request());
  ASSERT_TRUE(again.WaitFinished(30000));
  EXPECT_TRUE(again.progress().resumed);
  EXPECT_TRUE(ReadAll(again.progress().filePath) == content_);
}

}  // namespace
}  // namespace lg
