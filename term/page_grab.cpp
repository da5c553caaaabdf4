// The page's dialogue: the jobs run as they are, through the terminal's window port, and what
// they leave in the port and in AppState tells how the page went.
#include "term/page_grab.h"

#include <unistd.h>

#include "http/request_runner.h"
#include "jobs/address_job.h"
#include "jobs/app_state.h"
#include "jobs/captcha_job.h"
#include "term/captcha_drawing.h"
#include "term/captcha_file.h"
#include "term/terminal_port.h"
#include "term/terminal_text.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace lg {
namespace {

const Text kFileMarker("/file/");
const Text kLineBreak("\n");

// "验证码: "
const char kAnswerPrompt[] = "\xd1\xe9\xd6\xa4\xc2\xeb: ";
// "验证码图片: ", before the picture file's path
const char kCaptchaFileLabel[] = "\xd1\xe9\xd6\xa4\xc2\xeb\xcd\xbc\xc6\xac: ";
// "验证码输入错误，请输入新的验证码"
const char kWrongAnswer[] =
    "\xd1\xe9\xd6\xa4\xc2\xeb\xca\xe4\xc8\xeb\xb4\xed\xce\xf3\xa3\xac\xc7\xeb\xca\xe4\xc8\xeb\xd0"
    "\xc2\xb5\xc4\xd1\xe9\xd6\xa4\xc2\xeb";
// "地址中没有 /file/，不是文件的下载页面"
const char kNoFileMarker[] =
    "\xb5\xd8\xd6\xb7\xd6\xd0\xc3\xbb\xd3\xd0 /file/\xa3\xac\xb2\xbb\xca\xc7\xce\xc4\xbc\xfe\xb5"
    "\xc4\xcf\xc2\xd4\xd8\xd2\xb3\xc3\xe6";
// "无法打开下载页面"
const char kPageUnreachable[] = "\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xcf\xc2\xd4\xd8\xd2\xb3\xc3\xe6";
// "下载页面 60 秒内没有回答"
const char kPageTimeout[] =
    "\xcf\xc2\xd4\xd8\xd2\xb3\xc3\xe6 60 \xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xbb\xd8\xb4\xf0";
// "页面上没有文件信息，不是文件的下载页面"
const char kNotADownloadPage[] =
    "\xd2\xb3\xc3\xe6\xc9\xcf\xc3\xbb\xd3\xd0\xce\xc4\xbc\xfe\xd0\xc5\xcf\xa2\xa3\xac\xb2\xbb\xca"
    "\xc7\xce\xc4\xbc\xfe\xb5\xc4\xcf\xc2\xd4\xd8\xd2\xb3\xc3\xe6";
// "无法获取验证码图片"
const char kNoCaptcha[] =
    "\xce\xde\xb7\xa8\xbb\xf1\xc8\xa1\xd1\xe9\xd6\xa4\xc2\xeb\xcd\xbc\xc6\xac";
// "无法保存验证码图片"
const char kCaptchaFileFailed[] =
    "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xd1\xe9\xd6\xa4\xc2\xeb\xcd\xbc\xc6\xac";
// "没有输入验证码"
const char kNoAnswer[] = "\xc3\xbb\xd3\xd0\xca\xe4\xc8\xeb\xd1\xe9\xd6\xa4\xc2\xeb";
// "无法连接下载服务"
const char kServiceUnreachable[] =
    "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xcf\xc2\xd4\xd8\xb7\xfe\xce\xf1";
// "下载服务 60 秒内没有回答"
const char kServiceTimeout[] =
    "\xcf\xc2\xd4\xd8\xb7\xfe\xce\xf1 60 \xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xbb\xd8\xb4\xf0";

PageResult Failed(const char* why) {
  PageResult result;
  result.failure = Text(why);
  return result;
}

// Where the dialogue's own messages go: the screen the user types at, else stderr (the notes
// may be what a script reads).
std::FILE* DialogueStream(const Console& console) {
  return console.interactive() ? console.screen() : console.err();
}

struct Answer {
  std::optional<std::string> text;  // nullopt: no answer (the end of input)
  Text failure;                     // the picture could not be shown
};

// Shows the picture, drawn on the screen or written to a file, and reads the answer.
Answer AskForAnswer(const ByteBuffer& picture, Console& console) {
  Answer answer;
  if (console.interactive()) {
    const std::string drawn = DrawPicture(picture, console.environment(), console.ScreenGeometry());
    if (!drawn.empty()) {
      console.WriteUtf8(console.screen(), drawn);
      console.Write(console.screen(), Text(kAnswerPrompt));
      answer.text = console.ReadLine();
      // The end of input (Ctrl+D) leaves the cursor after the prompt.
      if (!answer.text) console.WriteUtf8(console.screen(), "\n");
      return answer;
    }
  }
  const std::string path = WriteCaptchaFile(picture);
  if (path.empty()) {
    answer.failure = Text(kCaptchaFileFailed);
    return answer;
  }
  console.WriteUtf8(console.err(), ToUtf8(Text(kCaptchaFileLabel)) + path + "\n");
  answer.text = console.ReadLine();
  // The file served this answer; the next captcha gets a file of its own.
  ::unlink(path.c_str());
  return answer;
}

}  // namespace

PageResult GrabPage(const std::string& page, const Text& serviceHost, Console& console) {
  const Text pageAddress = FromUtf8(page);
  // Without the marker the captcha would be asked for an empty file identifier: nothing the
  // service can answer, so the page fails before any request.
  if (TextAfterLast(TrimBoth(pageAddress), kFileMarker).empty()) return Failed(kNoFileMarker);

  AppState& state = TheAppState();
  TerminalPort port;
  port.WriteBox(Box::kPageAddress, pageAddress);
  PageResult result;
  bool described = false;
  while (true) {
    port.TakeShown();
    FetchCaptcha(port, serviceHost);
    TerminalPort::Shown shown = port.TakeShown();
    const Text pageText = state.Read(AppText::pageText);
    if (pageText.empty()) return Failed(kPageUnreachable);
    if (pageText == TimeoutMessage()) return Failed(kPageTimeout);
    const Text description = shown.caption.value_or(Text());
    if (description.empty() && state.Read(AppText::hashKey).empty())
      return Failed(kNotADownloadPage);
    if (!shown.picture || shown.picture->empty()) return Failed(kNoCaptcha);
    if (!described) {
      described = true;
      result.addresses.description = description;
      console.WriteUtf8(console.notes(), OneLine(ToUtf8(description)) + "\n");
    }

    const Answer answer = AskForAnswer(*shown.picture, console);
    if (!answer.failure.empty()) return Failed(answer.failure.c_str());
    if (!answer.text) return Failed(kNoAnswer);
    const Text typed = FromUtf8(*answer.text);
    // An empty answer asks for a fresh captcha, as a press on the picture does.
    if (RemoveSpaces(typed).empty()) continue;

    port.WriteBox(Box::kAnswer, typed);
    FetchAddresses(port, serviceHost);
    shown = port.TakeShown();
    const Text answerPage = state.Read(AppText::pageText);
    if (answerPage.empty()) return Failed(kServiceUnreachable);
    if (answerPage == TimeoutMessage()) return Failed(kServiceTimeout);
    // The address job sets the caption only when no usable plain address came back.
    if (shown.caption) {
      console.Write(DialogueStream(console), ConcatText(Text(kWrongAnswer), kLineBreak));
      continue;
    }
    result.ok = true;
    result.addresses.plain = port.ReadBox(Box::kPlainAddress);
    result.addresses.thunder = port.ReadBox(Box::kThunderAddress);
    result.addresses.flashget = port.ReadBox(Box::kFlashgetAddress);
    return result;
  }
}

}  // namespace lg
