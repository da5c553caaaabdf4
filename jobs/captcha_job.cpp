// FetchCaptcha: the download page, its description and hidden form value, and a fresh captcha.
#include "jobs/captcha_job.h"

#include "http/request_runner.h"
#include "image/transcode.h"
#include "jobs/app_state.h"
#include "jobs/form_encoding.h"
#include "platform/process_services.h"
#include "text/codepages.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace lg {
namespace {

const Text kFileMarker("/file/");
const Text kDescriptionLeft("<meta name=\"description\" content=\"");
const Text kDescriptionRight("\" />");
const Text kHashKeyLeft("hash_key\" value=\"");
const Text kHashKeyRight("\"/>");
const Text kHttpScheme("http://");
const Text kCaptchaPath("/randcodeV2.php?fid=");
const Text kRandomPrefix("&rand=0.2555826495");

constexpr int kRandomLow = 111111;
constexpr int kRandomHigh = 999999;
constexpr int kJpegFormat = 2;

}  // namespace

void FetchCaptcha(WindowPort& window, const Text& serviceHost) {
  AppState& state = TheAppState();

  // The job works on its own copies of the values it publishes, so that another job replacing a
  // field meanwhile cannot change this job's request halfway.
  Text pageUrl = TrimBoth(window.ReadBox(Box::kPageAddress));
  state.Replace(AppText::pageUrl, pageUrl);
  const Text fileId = TextAfterLast(pageUrl, kFileMarker);
  state.Replace(AppText::fileId, fileId);

  const ByteBuffer body = HttpRequest(pageUrl);
  state.Replace(AppText::pageUrl, pageUrl);  // the runner may have put "http://" in front
  const Text pageText = Utf8BytesToGbk(body);
  state.Replace(AppText::pageText, pageText);

  const Text description = TextBetween(pageText, kDescriptionLeft, kDescriptionRight);
  window.SetCaption(description);
  state.Replace(AppText::hashKey, TextBetween(pageText, kHashKeyLeft, kHashKeyRight));

  const Text randomText = NumberToText(RandomInRange(kRandomLow, kRandomHigh));
  // The identifier is percent-encoded so that "&", "#" or spaces in it cannot break the query;
  // the %XX escapes it had in the page address stay as they are.
  Text captchaUrl = ConcatText({kHttpScheme, serviceHost, kCaptchaPath,
                                PercentEncodeIdentifier(fileId), kRandomPrefix, randomText});
  const ByteBuffer image = DownloadImage(captchaUrl, std::nullopt, nullptr, kJpegFormat);
  window.SetPicture(image);
}

}  // namespace lg
