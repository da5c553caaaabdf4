// linkgrab --terminal --aria2 under tmux when aria2 refuses the call: the token is asked for at
// the terminal and kept in the keyring when one answers. The keyring's libraries (libsecret over
// GLib) are not built with ThreadSanitizer, whose reports on their threads stay out of its build.
#include <gtest/gtest.h>

#include <regex>

#include "term/tmux_fixture.h"

namespace lg {
namespace {

using test::kWait;
using test::TmuxAria2Test;

// Without a token aria2 refuses the call; the user is asked for it, and it is not echoed.
TEST_F(TmuxAria2Test, AsksForTheTokenWhenAria2RefusesAndDoesNotEchoIt) {
  auto pane = Run({"--aria2", PageUrl(kLargeFile)});
  WaitForPrompt(*pane, 1);
  TypeLatestCode(*pane);
  ASSERT_TRUE(pane->WaitForScreen(std::regex("aria2 RPC 密钥: "), kWait)) << pane->Screen();
  pane->Type("s3cret");
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  EXPECT_EQ(pane->Screen().find("s3cret"), std::string::npos) << pane->Screen();
  EXPECT_TRUE(WaitForAria2File(kLargeFile));
}

}  // namespace
}  // namespace lg
