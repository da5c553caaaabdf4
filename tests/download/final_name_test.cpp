// The moment a finished download takes its final name, on file systems that lack what the program
// would like to use. This binary defines renameat2() and link() itself, so that the download's
// own calls reach these versions first: they can act as a file system without
// RENAME_NOREPLACE (NFS, FUSE) or without hard links (FAT), plant a file at the target just
// before the call, or cancel the download just after the rename.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include "download/download.h"
#include "download/temp_folder.h"
#include "platform/curl_network.h"
#include "tools/standin/standin_service.h"

namespace {

// What the stand-in system calls do; set by a test while no download runs.
struct FileSystemQuirks {
  std::string folder;  // they act only on targets inside this folder
  bool noRenameNoReplace = false;
  bool noHardLinks = false;
  std::string plantBeforeFirstMove;  // bytes put at the first target just before it is taken
  std::atomic<lg::Download*> cancelAfterRename{nullptr};
};
FileSystemQuirks quirks;

bool Inside(const char* path) {
  return !quirks.folder.empty() && std::string(path).rfind(quirks.folder + "/", 0) == 0;
}

// Another program creating the target between a look and a move.
void PlantOnce(const char* path) {
  if (quirks.plantBeforeFirstMove.empty()) return;
  std::ofstream(path, std::ios::binary) << quirks.plantBeforeFirstMove;
  quirks.plantBeforeFirstMove.clear();
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (!Inside(to)) return real(fromDir, from, toDir, to, flags);
  if (quirks.noRenameNoReplace && (flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  PlantOnce(to);
  const int result = real(fromDir, from, toDir, to, flags);
  if (result == 0) {
    if (lg::Download* download = quirks.cancelAfterRename.exchange(nullptr)) download->Cancel();
  }
  return result;
}

extern "C" int link(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("link");
  if (!Inside(to)) return real(from, to);
  PlantOnce(to);
  if (quirks.noHardLinks) {
    errno = EPERM;
    return -1;
  }
  return real(from, to);
}

// Planting in rename() shows whether a name that was free a moment ago gets overwritten by a
// rename that looked first. The program's own record files are left alone.
extern "C" int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  const std::string target = to;
  const std::string suffix = ".record";
  const bool record = target.size() >= suffix.size() &&
                      target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (Inside(to) && !record) PlantOnce(to);
  return real(from, to);
}

namespace lg {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 1u << 20;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FinalNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetFiles({standin::StandinFile{"f1", "report.pdf", "", "", "", kSize}});
    ASSERT_GT(service_.Start(), 0);
    quirks.folder = folder_.path();
  }
  void TearDown() override {
    quirks.folder.clear();
    quirks.noRenameNoReplace = false;
    quirks.noHardLinks = false;
    quirks.plantBeforeFirstMove.clear();
    quirks.cancelAfterRename = nullptr;
  }

  DownloadRequest Request() const {
    DownloadRequest request;
    request.address = Text("http://" + service_.hostPort() + "/download/f1/report.pdf");
    request.folder = folder_.path();
    return request;
  }

  standin::StandinService service_;
  curlnet::NetworkThread network_{curlnet::NetworkLimits{}};
  TempFolder folder_;
};

TEST_F(FinalNameTest, AFileThatAppearsAtTheTargetJustBeforeTheMoveIsNeverReplaced) {
  struct Case {
    const char* what;
    bool noRenameNoReplace;
    bool noHardLinks;
  };
  const Case cases[] = {
      {"renameat2 with RENAME_NOREPLACE", false, false},
      {"no RENAME_NOREPLACE: link, then unlink", true, false},
      {"no RENAME_NOREPLACE, no hard links: an exclusive placeholder", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder_.path())) fs::remove(entry.path());
    quirks.noRenameNoReplace = c.noRenameNoReplace;
    quirks.noHardLinks = c.noHardLinks;
    quirks.plantBeforeFirstMove = "another program's file";
    Download download(network_, Request());
    ASSERT_TRUE(download.WaitFinished(30000));
    const DownloadProgress p = download.progress();
    ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
    EXPECT_TRUE(ReadAll(folder_.path() + "/report.pdf") == "another program's file");
    EXPECT_EQ(p.filePath, folder_.path() + "/report (1).pdf");
    EXPECT_TRUE(ReadAll(p.filePath) == standin::GeneratedContent(kSize));
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"report.pdf", "report (1).pdf"}));
  }
}

TEST_F(FinalNameTest, ACancelAfterTheFileHasItsNameLeavesItDone) {
  Download download(network_, Request());
  quirks.cancelAfterRename = &download;
  ASSERT_TRUE(download.WaitFinished(30000));
  ASSERT_EQ(quirks.cancelAfterRename.load(), nullptr);  // the cancel came after the rename
  const DownloadProgress p = download.progress();
  EXPECT_EQ(p.state, DownloadState::kDone);
  EXPECT_EQ(DownloadErrorText(p).bytes(), "");
  EXPECT_EQ(p.filePath, folder_.path() + "/report.pdf");
  EXPECT_TRUE(ReadAll(p.filePath) == standin::GeneratedContent(kSize));
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"report.pdf"});
}

}  // namespace
}  // namespace lg
