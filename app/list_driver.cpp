// ListDriver: the main window's jobs, one list page after another.
#include "app/list_driver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/list_downloads.h"
#include "app/main_window.h"
#include "app/window_text.h"
#include "jobs/app_state.h"
#include "list/link_list.h"
#include "list/page_addresses.h"
#include "text/primitives.h"

namespace lg {
namespace {

// "无法打开下载页面"
const char kNoPageText[] = "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6";
// "下载页面中没有下载表单"
const char kNoFormText[] =
    "\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6\xD6\xD0\xC3\xBB\xD3\xD0\xCF\xC2\xD4\xD8\xB1\xED\xB5\xA5";
// "无法读取验证码图片"
const char kNoCaptchaText[] =
    "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xD1\xE9\xD6\xA4\xC2\xEB\xCD\xBC\xC6\xAC";
// "已跳过"
const char kSkippedText[] = "\xD2\xD1\xCC\xF8\xB9\xFD";

// The address job finds a plain address this long at least, or it counts the answer as wrong.
constexpr int kShortestAddress = 6;

template <typename T>
T* Control(const MainWindow& window, const char16_t* name) {
  return window.findChild<T*>(QString::fromUtf16(name));
}

}  // namespace

ListDriver::ListDriver(MainWindow& window, LinkList& list, ListDownloads& downloads,
                       Settings::AfterAddresses after, QObject* parent)
    : QObject(parent), window_(window), list_(list), downloads_(downloads), after_(after) {
  // Later, not inside the change: the list's own signals must finish before the window moves on.
  auto later = [this] {
    if (advancePosted_) return;
    advancePosted_ = true;
    QTimer::singleShot(0, this, [this] {
      advancePosted_ = false;
      Advance();
    });
  };
  connect(&list_, &QAbstractItemModel::rowsInserted, this, later);
  connect(&list_, &QAbstractItemModel::modelReset, this, later);
  connect(&list_, &QAbstractItemModel::dataChanged, this, later);
  connect(&list_, &QAbstractItemModel::rowsRemoved, this, [this, later] {
    // The page in the main window was removed: the window is left as it is, free for the next.
    if (serving_ && !list_.Find(*serving_)) serving_.reset();
    later();
  });
}

bool ListDriver::WindowIsIdle(ThreadHandle ended) const {
  if (serving_ || userHolds_) return false;
  const ThreadHandle last = TheAppState().workerThread;
  if (last != ended && ThreadIsRunning(last)) return false;
  // A captcha waiting for its answer (the user's own) keeps the window busy.
  const auto* captchaButton = Control<QPushButton>(window_, u"按钮_获取验证码");
  return captchaButton != nullptr && captchaButton->isEnabled();
}

void ListDriver::Advance(ThreadHandle ended) {
  if (serving_) {
    // The page in the window stopped waiting for the list (skipped, say): on to the next.
    const std::optional<int> row = list_.Find(*serving_);
    if (row && list_.row(*row).state != LinkState::kFailed) return;
    serving_.reset();
    // Its job may still be running: a second job now would share the program's state with it.
    const ThreadHandle last = TheAppState().workerThread;
    if (last != ended && ThreadIsRunning(last)) {
      nextAfterJob_ = true;
      return;
    }
    if (const std::optional<int> next = list_.NextWaiting()) Serve(*next);
    return;
  }
  if (!WindowIsIdle(ended)) return;
  if (const std::optional<int> next = list_.NextWaiting()) Serve(*next);
}

void ListDriver::Serve(int index) {
  serving_ = list_.row(index).pageAddress;
  list_.SetState(index, LinkState::kCaptcha);
  FetchCaptchaFor(*serving_);
}

void ListDriver::FetchCaptchaFor(const Text& page) {
  window_.SetBoxText(Box::kPageAddress, page);
  window_.OnCaptchaButtonClicked();
}

void ListDriver::OnJobEnded(JobKind kind, ThreadHandle handle) {
  // Only the job started last speaks for the window; an older one's result was replaced.
  if (handle != TheAppState().workerThread) return;
  userHolds_ = false;
  if (!serving_ && nextAfterJob_) {
    // The job of a page given up has ended: the window is the list's again.
    nextAfterJob_ = false;
    if (const std::optional<int> next = list_.NextWaiting()) Serve(*next);
    return;
  }
  if (!serving_) {
    Advance(handle);  // the user's own job ended: the window may be free now
    return;
  }
  const std::optional<int> row = list_.Find(*serving_);
  if (!row) {
    serving_.reset();
    Advance(handle);
    return;
  }
  if (list_.row(*row).state == LinkState::kFailed) {
    // Given up (skipped) while its job ran: the result is not the list's any more, and the
    // window is free for the next page.
    serving_.reset();
    nextAfterJob_ = false;
    if (const std::optional<int> next = list_.NextWaiting()) Serve(*next);
    return;
  }
  // The job worked on another page (the user typed one and asked for its captcha): the list's
  // page waits again, and the window is the user's until it is idle.
  if (TheAppState().Read(AppText::fileId) != PageFileId(*serving_)) {
    list_.SetState(*row, LinkState::kWaiting);
    serving_.reset();
    Advance(handle);
    return;
  }
  if (kind == JobKind::kCaptcha) {
    CaptchaEnded(*row);
  } else {
    AddressesEnded(*row);
  }
}

void ListDriver::CaptchaEnded(int index) {
  const AppState& state = TheAppState();
  const auto* caption = Control<QLabel>(window_, u"标签_文件信息显示");
  const auto* picture = Control<PictureBox>(window_, u"图片框1");
  Text failure;
  if (state.Read(AppText::pageText).empty()) {
    failure = Text(kNoPageText);
  } else if (state.Read(AppText::hashKey).empty()) {
    failure = Text(kNoFormText);
  } else if (picture == nullptr || picture->picture().isNull()) {
    failure = Text(kNoCaptchaText);
  }
  if (caption != nullptr && !caption->text().isEmpty()) {
    list_.SetDescription(index, ToText(caption->text()));
  }
  if (!failure.empty()) {
    list_.SetState(index, LinkState::kFailed, 0, failure);
    Finish();
    return;
  }
  list_.SetState(index, LinkState::kCaptcha);
  window_.activateWindow();
  window_.raise();
  if (QLineEdit* answer = window_.BoxWidget(Box::kAnswer)) answer->setFocus(Qt::OtherFocusReason);
}

void ListDriver::AddressesEnded(int index) {
  const AppState& state = TheAppState();
  const Text plain = state.Read(AppText::plainAddress);
  if (TextLength(plain) < kShortestAddress) {
    // A wrong answer: the page keeps its turn, with a fresh captcha.
    list_.SetState(index, LinkState::kCaptcha);
    FetchCaptchaFor(list_.row(index).pageAddress);
    return;
  }
  list_.SetAddresses(index, plain, state.Read(AppText::thunderAddress),
                     state.Read(AppText::flashgetAddress));
  list_.SetState(index, LinkState::kAddresses);
  serving_.reset();
  switch (after_) {
    case Settings::AfterAddresses::kNone:
      break;
    case Settings::AfterAddresses::kDownload:
      downloads_.Download(index);
      break;
    case Settings::AfterAddresses::kAria2:
      downloads_.SendToAria2(index);
      break;
  }
  Finish();
}

void ListDriver::Finish() {
  serving_.reset();
  if (const std::optional<int> next = list_.NextWaiting()) Serve(*next);
}

void ListDriver::ReleaseHold() {
  if (!userHolds_) return;
  userHolds_ = false;
  QTimer::singleShot(0, this, [this] { Advance(); });
}

void ListDriver::Skip(int index) {
  if (index < 0 || index >= list_.size()) return;
  const LinkState state = list_.row(index).state;
  if (state != LinkState::kWaiting && state != LinkState::kCaptcha) return;
  list_.SetState(index, LinkState::kFailed, 0, Text(kSkippedText));
  // The list's change moves the window on when this was its page (Advance).
}

void ListDriver::Retry(int index) {
  if (index < 0 || index >= list_.size()) return;
  if (list_.row(index).state != LinkState::kFailed) return;
  list_.SetState(index, LinkState::kWaiting);
}

}  // namespace lg
