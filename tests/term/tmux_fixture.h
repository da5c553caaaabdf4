// The tmux tests' fixtures: the program in a tmux pane against the stand-in, and a real aria2c
// beside it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "download/aria2_process.h"
#include "term/terminal_fixture.h"
#include "term/tmux_session.h"

namespace lg::test {

inline const std::chrono::milliseconds kWait(20000);
inline constexpr char kPrompt[] = "验证码: ";

class TmuxTest : public TerminalFixture {
 protected:
  // The program in a pane, with arguments, and no display in its environment.
  std::unique_ptr<TmuxSession> Run(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> command = {"-u",     "DISPLAY",   "-u", "WAYLAND_DISPLAY",
                                        kProgram, "--terminal"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    auto session = std::make_unique<TmuxSession>("env", command, env);
    EXPECT_TRUE(session->started()) << "tmux did not start";
    return session;
  }

  // Waits for the prompt to have been shown count times; the screen then.
  std::string WaitForPrompt(const TmuxSession& pane, int count) {
    const std::optional<std::string> screen = pane.WaitForScreen(
        [count](const std::string& screen) { return Count(screen, kPrompt) >= count; }, kWait);
    EXPECT_TRUE(screen) << "no prompt #" << count << ":\n" << pane.Screen();
    return screen.value_or("");
  }

  // Types the code the stand-in drew last.
  void TypeLatestCode(TmuxSession& pane) {
    const std::string code = service.latestCode();
    ASSERT_FALSE(code.empty());
    pane.Type(code);
  }

  // The three labelled address lines of a file, as the screen shows them.
  void ExpectAddresses(const std::string& screen, const std::string& id) {
    EXPECT_NE(screen.find("\n普通: " + Plain(id) + "\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n迅雷: " + Thunder(id) + "\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n快车: " + Flashget(id) + "\n"), std::string::npos) << screen;
  }
};

class TmuxAria2Test : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    std::filesystem::create_directories(temp.path() + "/aria2");
    aria2 = std::make_unique<Aria2Process>(temp.path() + "/aria2", "s3cret");
    ASSERT_TRUE(aria2->started());
    WriteSettings("Aria2Rpc=" + aria2->rpc() + "\n");
  }
  void TearDown() override {
    aria2.reset();
    TmuxTest::TearDown();
  }

  // Waits until aria2 has the whole file in the download folder.
  bool WaitForAria2File(const std::string& id) {
    const std::string path = downloads + "/" + File(id).name;
    const std::string expected = standin::GeneratedContent(kLargeSize);
    for (int i = 0; i < 400; ++i) {
      if (!std::filesystem::exists(path + ".aria2") && ReadFile(path) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::unique_ptr<Aria2Process> aria2;
};

}  // namespace lg::test
