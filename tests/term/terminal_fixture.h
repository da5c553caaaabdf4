// What the terminal tests share: the stand-in in this process with the default files and a
// larger one, a settings file of their own (downloads into a temporary folder), and the program's
// command line with no display at all.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "download/temp_folder.h"
#include "tools/standin/standin_service.h"

namespace lg::test {

class TerminalFixture : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kLargeSize = 4u << 20;

  void SetUp() override {
    std::vector<standin::StandinFile> files = standin::StandinService::DefaultFiles();
    files.push_back({"d4f00d01", "大文件.bin", "大文件.bin 文件大小：4 MB", "", "", kLargeSize});
    service.SetFiles(files);
    ASSERT_GT(service.Start(), 0);
    downloads = temp.path() + "/downloads";
    WriteSettings("");
  }

  void TearDown() override { service.Stop(); }

  // The settings file: DownloadDir, and whatever more is given.
  void WriteSettings(const std::string& more) {
    std::filesystem::create_directories(temp.path() + "/config/linkgrab");
    std::ofstream(temp.path() + "/config/linkgrab/linkgrab.conf")
        << "[General]\nDownloadDir=" << downloads << "\n"
        << more;
  }

  // The environment the program runs in: no display (a GUI application would fail to start with
  // the xcb platform and no DISPLAY), the settings file above, the stand-in as the service.
  std::vector<std::string> Environment() const {
    return {"XDG_CONFIG_HOME=" + temp.path() + "/config", "XDG_RUNTIME_DIR=" + temp.path(),
            "QT_QPA_PLATFORM=xcb", "LINKGRAB_SERVICE_HOST=" + service.hostPort(),
            // No session bus: no keyring answers, as on a server.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + temp.path() + "/no-bus"};
  }

  std::string PageUrl(const std::string& id) const { return service.PageUrl(id); }
  standin::StandinFile File(const std::string& id) const { return *service.FindFile(id); }
  std::string Plain(const std::string& id) const { return service.PlainAddress(File(id)); }
  std::string Thunder(const std::string& id) const {
    return standin::StandinService::ThunderAddress(Plain(id));
  }
  std::string Flashget(const std::string& id) const {
    return standin::StandinService::FlashgetAddress(Plain(id), id);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static constexpr char kProgram[] = LINKGRAB_BIN_DIR "/linkgrab";
  static constexpr char kFirstFile[] = "7f3a9c21";
  static constexpr char kLargeFile[] = "d4f00d01";

  TempFolder temp;
  std::string downloads;
  standin::StandinService service;
};

}  // namespace lg::test
