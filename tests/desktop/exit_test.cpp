// How linkgrab ends on a real X desktop: closing the window and SIGTERM, SIGINT and SIGHUP end it
// with exit code 0, and what it copied stays on the clipboard through a real clipboard manager
// (xfsettingsd, in a D-Bus session of its own), without holding the exit up when no manager
// runs or the manager never answers.
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop_test_base.h"
#include "desktop/x_window.h"
#include "support/loopback_server.h"

namespace lg::test {
namespace {

using std::chrono::milliseconds;

const char kAddress[] = "http://127.0.0.1/file/exit-test";

// How the program is asked to end.
enum class Ending { kClose, kTerm, kInt, kHup };

std::string Name(Ending ending) {
  switch (ending) {
    case Ending::kClose:
      return "Close";
    case Ending::kTerm:
      return "Sigterm";
    case Ending::kInt:
      return "Sigint";
    case Ending::kHup:
      return "Sighup";
  }
  return "";
}

class ExitTest : public DesktopTest, public ::testing::WithParamInterface<Ending> {
 protected:
  void TearDown() override {
    program.reset();
    manager.reset();
    DesktopTest::TearDown();
  }

  // Starts xfsettingsd, whose clipboard manager keeps the clipboard's contents once their owner
  // has handed them over, and waits until it owns CLIPBOARD_MANAGER.
  void StartClipboardManager() {
    if (Which("xfsettingsd").empty() || Which("dbus-run-session").empty()) {
      GTEST_SKIP() << "xfsettingsd or dbus-run-session is not installed (scripts/setup)";
    }
    // Now and then xfsettingsd cannot open a display that has only just come up: try again.
    for (int attempt = 0; attempt < 5 && !SelectionOwned(display, "CLIPBOARD_MANAGER"); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(milliseconds(500));
      manager = std::make_unique<Child>(
          std::vector<std::string>{Which("dbus-run-session"), "--", Which("xfsettingsd"),
                                   "--no-daemon", "--sm-client-disable"},
          env, false, true);
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (!SelectionOwned(display, "CLIPBOARD_MANAGER") && Clock::now() < deadline &&
             !manager->WaitForExit(milliseconds(50))) {
      }
    }
    ASSERT_TRUE(SelectionOwned(display, "CLIPBOARD_MANAGER")) << "xfsettingsd did not start";
  }

  // Copies an address from the page box with the keyboard, so that linkgrab owns the clipboard.
  void CopyAnAddress() {
    Click(kPageAddressBox);
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "10", kAddress});
    Xdotool({"key", "ctrl+a", "ctrl+c"});
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (ClipboardText() != kAddress && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_EQ(ClipboardText(), kAddress);
  }

  void End(Ending ending) {
    switch (ending) {
      case Ending::kClose:
        CloseWindow();
        break;
      case Ending::kTerm:
        program->Signal(SIGTERM);
        break;
      case Ending::kInt:
        program->Signal(SIGINT);
        break;
      case Ending::kHup:
        program->Signal(SIGHUP);
        break;
    }
  }

  // Asks the program to end, expects exit code 0, and returns how long that took.
  milliseconds EndAndTime(Ending ending) {
    const auto start = Clock::now();
    End(ending);
    EXPECT_EQ(program->WaitForExit(milliseconds(10000)), std::optional<int>(0));
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }

  std::unique_ptr<Child> manager;
};

TEST_P(ExitTest, TheCopiedAddressOutlivesTheProgramThroughTheClipboardManager) {
  StartClipboardManager();
  StartProgram();
  CopyAnAddress();

  End(GetParam());
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
  EXPECT_EQ(ClipboardText(), kAddress);
}

// Without a manager there is nothing to wait for: the program ends well before the same program,
// in the same run, ends beside a manager that never answers (which holds the exit up for the
// hand-over limit, a second).
TEST_P(ExitTest, WithoutAClipboardManagerTheProgramEndsAtOnce) {
  StartProgram();
  CopyAnAddress();
  const milliseconds alone = EndAndTime(GetParam());

  SilentSelectionOwner hungManager(display, "CLIPBOARD_MANAGER");
  ASSERT_TRUE(hungManager.owns());
  StartProgram();
  CopyAnAddress();
  const milliseconds held = EndAndTime(GetParam());

  // Half the hand-over limit as room for a slow or busy machine.
  EXPECT_LT(alone + milliseconds(500), held)
      << "ended after " << alone.count() << " ms without a manager, " << held.count()
      << " ms with one that never answers";
}

// A manager that owns CLIPBOARD_MANAGER but never answers holds the exit up for a second at most,
// also while a job waits for a server that never answers.
TEST_P(ExitTest, AManagerThatNeverAnswersCannotHoldTheExitMidRequest) {
  SilentSelectionOwner hungManager(display, "CLIPBOARD_MANAGER");
  ASSERT_TRUE(hungManager.owns());
  LoopbackServer silent([](LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  StartProgram();
  AskForACaptcha(silent.Url("/file/abc"));
  ASSERT_TRUE(silent.WaitForRequests(1, milliseconds(10000)));
  CopyAnAddress();

  End(GetParam());
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExitTest, ::testing::Values(Ending::kClose, Ending::kTerm, Ending::kInt, Ending::kHup),
    [](const ::testing::TestParamInfo<Ending>& info) { return Name(info.param); });

}  // namespace
}  // namespace lg::test
