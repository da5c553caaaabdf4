// FetchAddresses: post the captcha answer and scrape the three download addresses.
#include "jobs/address_job.h"

#include "http/request_runner.h"
#include "jobs/app_state.h"
#include "jobs/form_encoding.h"
#include "text/base64.h"
#include "text/buffers.h"
#include "text/codepages.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace lg {
namespace {

// HttpRequest takes the address by reference, so pageUrl below is built as a non-const copy from
// the scheme, serviceHost (which may carry a port) and this path.
const Text kHttpScheme("http://");
const Text kGuestLoginPath("/guest_loginV2.php");

// The form body is these keys in this order, each after the first starting with "&", with
// kConfirmTail appended unencoded.
const Text kFileIdKey("file_id=");
const Text kHashKeyKey("&hash_key=");
const Text kAnswerKey("&randcode=");
const Text kConfirmTail("&Comfirm.x=185&Comfirm.y=21");

// Each left/right pair brackets one address in the answer page; the plain address sits between its
// pair in Base64.
const Text kPlainLeft("<a class=\"local\" href=\"");
const Text kPlainRight("\" id=\"local_free");
const Text kThunderLeft("thunderHref=\"");
// "\">迅雷不限速下载"
const Text kThunderRight("\">\xD1\xB8\xC0\xD7\xB2\xBB\xCF\xDE\xCB\xD9\xCF\xC2\xD4\xD8");
const Text kFlashgetLeft("Flashget_SetHref(this)\" fg=\"");
// "\">快车不限速下载"
const Text kFlashgetRight("\">\xBF\xEC\xB3\xB5\xB2\xBB\xCF\xDE\xCB\xD9\xCF\xC2\xD4\xD8");

// "\r\n验证码输入错误\r\n重新点击 获取验证码"
const Text kWrongCaptchaMessage(
    "\r\n\xD1\xE9\xD6\xA4\xC2\xEB\xCA\xE4\xC8\xEB\xB4\xED\xCE\xF3\r\n"
    "\xD6\xD8\xD0\xC2\xB5\xE3\xBB\xF7 \xBB\xF1\xC8\xA1\xD1\xE9\xD6\xA4\xC2\xEB");

// kPost is the value given to options.method; a decoded plain address shorter than
// kShortestAddress bytes counts as none.
constexpr int kPost = 1;
constexpr int kShortestAddress = 6;

}  // namespace

void FetchAddresses(WindowPort& window, const Text& serviceHost) {
  AppState& state = TheAppState();

  Text pageUrl = ConcatText(kHttpScheme, serviceHost, kGuestLoginPath);
  state.Replace(AppText::pageUrl, pageUrl);
  const Text answer = RemoveSpaces(window.ReadBox(Box::kAnswer));

  // The three values are percent-encoded, so that "&", "=", "+" or GBK bytes in them reach the
  // service as the values they are instead of breaking the form. The identifier keeps the %XX
  // escapes it had in the page address.
  const Text postBody =
      ConcatText({kFileIdKey, PercentEncodeIdentifier(state.Read(AppText::fileId)), kHashKeyKey,
                  PercentEncodeFormValue(state.Read(AppText::hashKey)), kAnswerKey,
                  PercentEncodeFormValue(answer), kConfirmTail});
  state.Replace(AppText::postBody, postBody);

  HttpRequestOptions options;
  options.method = kPost;
  options.postData = TextToBytes(postBody);
  // The request may rewrite pageUrl, so it is stored again after the call.
  const ByteBuffer body = HttpRequest(pageUrl, options);
  state.Replace(AppText::pageUrl, pageUrl);
  // The markers are GBK, so the UTF-8 page is converted before any of them is searched for.
  const Text pageText = Utf8BytesToGbk(body);
  state.Replace(AppText::pageText, pageText);

  const Text plainBase64 = TextBetween(pageText, kPlainLeft, kPlainRight);
  const Text plainAddress = BytesToText(Base64Decode(plainBase64));
  state.Replace(AppText::plainAddress, plainAddress);
  // Only the caption reacts to a short address; the boxes below are still written with whatever
  // came back.
  if (TextLength(plainAddress) < kShortestAddress) window.SetCaption(kWrongCaptchaMessage);

  const Text thunderAddress = TextBetween(pageText, kThunderLeft, kThunderRight);
  state.Replace(AppText::thunderAddress, thunderAddress);
  const Text flashgetAddress = TextBetween(pageText, kFlashgetLeft, kFlashgetRight);
  state.Replace(AppText::flashgetAddress, flashgetAddress);

  window.WriteBox(Box::kPlainAddress, plainAddress);
  window.WriteBox(Box::kThunderAddress, thunderAddress);
  window.WriteBox(Box::kFlashgetAddress, flashgetAddress);
}

}  // namespace lg
