// The main window under the offscreen platform: its controls, its handlers and the port through
// which the jobs reach it. The job routines are counters, so no job talks to the network here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_port.h"
#include "app/qt_translations.h"
#include "app/title_strip.h"
#include "app/window_text.h"
#include "jobs/app_state.h"
#include "support/offscreen_app.h"
#include "support/wait_until.h"

// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

// Incremented from the job threads the window starts, hence atomics; SetUp zeroes both for each
// test.
std::atomic<int> captchaJobs{0};
std::atomic<int> addressJobs{0};
// The job routines given to the window: each call only adds one, and the argument is ignored.
void CountCaptchaJob(std::uint32_t) {
  ++captchaJobs;
}
void CountAddressJob(std::uint32_t) {
  ++addressJobs;
}

// Called first in SetUp and in the plain tests, so an application exists before any widget is
// made.
QApplication& App() {
  return test::OffscreenApp("main_window_test");
}

// Waits (handling events) until counter reaches expected; true when it is exactly expected then.
bool WaitForCount(const std::atomic<int>& counter, int expected) {
  // A count that overshoots, e.g. 2 where 1 is expected, ends the wait but fails the equality.
  return test::WaitUntil([&] { return counter.load() >= expected; }) && counter.load() == expected;
}

// Turns the tests' char16_t literals, the object names and texts of the window, into QString.
QString Unicode(const char16_t* text) {
  return QString::fromUtf16(text);
}

class MainWindowTest : public ::testing::Test {
 protected:
  // TheAppState() outlives each window, so the kept addresses are emptied here; otherwise one
  // test's addresses would reach the next.
  void SetUp() override {
    App();
    for (AppText field : {AppText::plainAddress, AppText::thunderAddress, AppText::flashgetAddress})
      TheAppState().Replace(field, Text());
    captchaJobs = 0;
    addressJobs = 0;
    window = std::make_unique<MainWindow>(MainWindow::JobRoutines{CountCaptchaJob, CountAddressJob},
                                          [this] { ++programEnds; });
    window->show();
    // Geometry, frame margins and clicks below all need a window that is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    // Let the counting threads finish before the next test resets the counters.
    WaitThread(TheAppState().workerThread, 10000);
    // Calls queued to the window thread run while this window still exists, so none lands on the
    // next test's window.
    test::DrainQueuedCalls();
    window.reset();
  }

  // A missing control fails the test through EXPECT_NE but still returns nullptr, so a caller that
  // uses it then crashes the test.
  template <typename T>
  T* Control(const char16_t* name) {
    T* control = window->findChild<T*>(Unicode(name));
    EXPECT_NE(control, nullptr) << QString::fromUtf16(name).toStdString();
    return control;
  }
  QLineEdit* Box(const char16_t* name) { return Control<QLineEdit>(name); }
  QPushButton* CaptchaButton() { return Control<QPushButton>(u"按钮_获取验证码"); }
  QPushButton* AddressButton() { return Control<QPushButton>(u"按钮_获取地址"); }
  QLabel* InfoLabel() { return Control<QLabel>(u"标签_文件信息显示"); }
  PictureBox* Picture() { return Control<PictureBox>(u"图片框1"); }

  // "filled" in all five boxes lets BoxesCleared tell which ones a handler emptied and which it
  // left.
  void FillBoxes() {
    for (const char16_t* name :
         {u"编辑框_普通下载地址", u"编辑框_迅雷下载地址", u"编辑框_快车下载地址", u"编辑框_验证码",
          u"编辑框_文件下载页面地址"}) {
      Box(name)->setText(QStringLiteral("filled"));
    }
  }

  // True when the three address boxes and the answer box are empty and the page address kept.
  bool BoxesCleared() {
    return Box(u"编辑框_普通下载地址")->text().isEmpty() &&
           Box(u"编辑框_迅雷下载地址")->text().isEmpty() &&
           Box(u"编辑框_快车下载地址")->text().isEmpty() &&
           Box(u"编辑框_验证码")->text().isEmpty() &&
           Box(u"编辑框_文件下载页面地址")->text() == QStringLiteral("filled");
  }

  std::unique_ptr<MainWindow> window;
  int programEnds = 0;
};

// --- the window definition -----------------------------------------------------------------------

enum class Kind { kGroupBox, kLabel, kEditBox, kPictureBox, kButton };

// Geometry is relative to the parent widget, which is named by its object name.
struct ExpectedControl {
  const char16_t* name;
  Kind kind;
  const char16_t* parent;  // nullptr: the window
  QRect geometry;
  const char16_t* text;
  bool enabled;
};

// The text begins with a line break and each line with a space; the label must hold it exactly, as
// plain text.
const char16_t kInstruction[] =
    u"\n 将原下载页面地址填到上面\n 然后点击[获取验证码] 单击或双击验证码图片可更换验证码\n"
    u" 将验证码填好后 点击[获取地址]\n 获取到地址后 双击相应地址编辑框 自动复制到剪贴板";

// Sixteen controls; only the address button starts disabled.
const ExpectedControl kExpectedControls[] = {
    {u"分组框2", Kind::kGroupBox, nullptr, {9, 4, 544, 176}, u"", true},
    {u"标签1", Kind::kLabel, u"分组框2", {12, 15, 120, 24}, u"原下载页面地址", true},
    {u"编辑框_文件下载页面地址", Kind::kEditBox, u"分组框2", {137, 15, 391, 24}, u"", true},
    {u"图片框1", Kind::kPictureBox, u"分组框2", {11, 49, 160, 107}, u"", true},
    {u"标签_文件信息显示", Kind::kLabel, u"分组框2", {193, 49, 335, 80}, kInstruction, true},
    {u"按钮_获取验证码", Kind::kButton, u"分组框2", {191, 136, 80, 24}, u"获取验证码", true},
    {u"标签3", Kind::kLabel, u"分组框2", {284, 136, 72, 24}, u"输入验证码:", true},
    {u"编辑框_验证码", Kind::kEditBox, u"分组框2", {369, 136, 64, 24}, u"", true},
    {u"按钮_获取地址", Kind::kButton, u"分组框2", {448, 136, 80, 24}, u"获取地址", false},
    {u"分组框1", Kind::kGroupBox, nullptr, {9, 187, 544, 125}, u"文件下载地址", true},
    {u"标签4", Kind::kLabel, u"分组框1", {13, 20, 77, 24}, u"普通下载地址", true},
    {u"编辑框_普通下载地址", Kind::kEditBox, u"分组框1", {98, 20, 437, 24}, u"", true},
    {u"标签5", Kind::kLabel, u"分组框1", {13, 55, 77, 24}, u"迅雷下载地址", true},
    {u"编辑框_迅雷下载地址", Kind::kEditBox, u"分组框1", {98, 55, 437, 24}, u"", true},
    {u"标签2", Kind::kLabel, u"分组框1", {13, 89, 77, 24}, u"快车下载地址", true},
    {u"编辑框_快车下载地址", Kind::kEditBox, u"分组框1", {98, 89, 437, 24}, u"", true},
};

TEST_F(MainWindowTest, EveryControlHasItsParentPlaceTextAndState) {
  int controls = 0;
  for (const ExpectedControl& expected : kExpectedControls) {
    const QString name = Unicode(expected.name);
    SCOPED_TRACE(name.toStdString());
    QWidget* widget = window->findChild<QWidget*>(name);
    ASSERT_NE(widget, nullptr);
    // Counted once found, so the final check of 16 also catches a table that lost an entry.
    ++controls;
    QWidget* parent = widget->parentWidget();
    if (expected.parent == nullptr) {
      EXPECT_EQ(parent, window.get());
    } else {
      ASSERT_NE(parent, nullptr);
      EXPECT_EQ(parent->objectName(), Unicode(expected.parent));
    }
    EXPECT_EQ(widget->geometry(), expected.geometry);
    EXPECT_EQ(widget->isEnabled(), expected.enabled);
    const QString text = Unicode(expected.text);
    switch (expected.kind) {
      case Kind::kGroupBox:
        ASSERT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
        EXPECT_EQ(qobject_cast<QGroupBox*>(widget)->title(), text);
        break;
      case Kind::kLabel: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Only the caption label has a box frame and wraps words; every other label has neither.
        const bool bordered = name == Unicode(u"标签_文件信息显示");
        EXPECT_EQ(label->frameShape(), bordered ? QFrame::Box : QFrame::NoFrame);
        EXPECT_EQ(label->wordWrap(), bordered);
        break;
      }
      case Kind::kEditBox: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), text);
        EXPECT_FALSE(edit->isReadOnly());
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        break;
      }
      // A picture box starts framed and with no picture.
      case Kind::kPictureBox: {
        auto* picture = dynamic_cast<PictureBox*>(widget);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->frameShape(), QFrame::Box);
        EXPECT_TRUE(picture->picture().isNull());
        break;
      }
      case Kind::kButton: {
        auto* button = qobject_cast<QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), text);
        // Neither button is default or auto-default, so Enter in a box presses neither; Enter in
        // the answer box is tested on its own below.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
        break;
      }
    }
  }
  EXPECT_EQ(controls, 16);
}

TEST_F(MainWindowTest, WindowHasAFixedSizeAMinimizeButtonAndNoMaximizeButton) {
  // The offscreen platform draws no frame but reports margins for one: the outer size counts them.
  EXPECT_EQ(window->frameGeometry().size(), QSize(570, 356));
  // With margins l, r, t, b the inner size is 570 − l − r by 356 − t − b.
  const QMargins frame = window->windowHandle()->frameMargins();
  EXPECT_EQ(window->size(),
            QSize(570 - frame.left() - frame.right(), 356 - frame.top() - frame.bottom()));
  // Minimum and maximum equal to the size make it fixed.
  EXPECT_EQ(window->minimumSize(), window->size());
  EXPECT_EQ(window->maximumSize(), window->size());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(MainWindowTest, WindowCarriesTheProgramIconInEveryKeptSize) {
  const QIcon icon = window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  // Each size must be in the icon itself, not scaled from another, and its pixmap must come back
  // at exactly that size.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
  }
}

TEST_F(MainWindowTest, WindowIsCentredOnTheScreen) {
  const QRect screen = window->screen()->geometry();
  // Centred by the outer frame: on a 1920×1080 screen at the origin its top left is ((1920 − 570)
  // / 2, (1080 − 356) / 2) = (675, 362).
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(screen.left() + (screen.width() - 570) / 2,
                                                      screen.top() + (screen.height() - 356) / 2));
}

// --- the job buttons -----------------------------------------------------------------------------

TEST_F(MainWindowTest, CaptchaButtonClearsTheBoxesStartsAJobAndSwapsTheButtons) {
  FillBoxes();
  TheAppState().Replace(AppText::plainAddress, Text("http://kept/"));
  // Zeroed so the check below shows the click started a new thread.
  TheAppState().workerThread = 0;
  QTest::mouseClick(CaptchaButton(), Qt::LeftButton);

  // The click itself clears the boxes; the counting job touches none of them.
  EXPECT_TRUE(BoxesCleared());
  EXPECT_TRUE(WaitForCount(captchaJobs, 1));
  EXPECT_EQ(addressJobs.load(), 0);
  EXPECT_NE(TheAppState().workerThread, 0u);
  // The captcha button disables itself and enables the address button.
  EXPECT_FALSE(CaptchaButton()->isEnabled());
  EXPECT_TRUE(AddressButton()->isEnabled());
  // Only the boxes are cleared, not the addresses kept for the double clicks.
  EXPECT_EQ(TheAppState().Read(AppText::plainAddress), Text("http://kept/"));
}

TEST_F(MainWindowTest, AddressButtonStartsAJobSwapsTheButtonsAndClearsNothing) {
  QTest::mouseClick(CaptchaButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount(captchaJobs, 1));
  FillBoxes();
  // Kept to show that the address click starts a thread of its own.
  const ThreadHandle captchaThread = TheAppState().workerThread;

  QTest::mouseClick(AddressButton(), Qt::LeftButton);
  EXPECT_TRUE(WaitForCount(addressJobs, 1));
  EXPECT_NE(TheAppState().workerThread, captchaThread);
  EXPECT_TRUE(CaptchaButton()->isEnabled());
  EXPECT_FALSE(AddressButton()->isEnabled());
  // The address job leaves every box as it was, the filled answer included.
  EXPECT_EQ(Box(u"编辑框_普通下载地址")->text(), QStringLiteral("filled"));
  EXPECT_EQ(Box(u"编辑框_验证码")->text(), QStringLiteral("filled"));
}

TEST_F(MainWindowTest, ButtonsAlternateAndADisabledButtonStartsNothing) {
  QPushButton* captcha = CaptchaButton();
  QPushButton* address = AddressButton();
  // Every job thread a click starts becomes the worker thread; each is waited for below, so the
  // counts are compared only once no job can still come.
  std::vector<ThreadHandle> started;
  // A thread is recorded only when the click changed the worker thread, so a click on a disabled
  // button adds nothing.
  const auto click = [&](QPushButton* button) {
    const ThreadHandle before = TheAppState().workerThread;
    QTest::mouseClick(button, Qt::LeftButton);
    if (TheAppState().workerThread != before) started.push_back(TheAppState().workerThread);
  };
  click(address);  // disabled at start
  click(captcha);
  click(captcha);  // now disabled
  click(address);
  click(address);  // now disabled
  click(captcha);
  // Disabled address: nothing; captcha: a job, buttons swap; captcha again: nothing; address: a
  // job, swap back; address again: nothing; captcha: a job. Three jobs, two of them captcha jobs.
  EXPECT_EQ(started.size(), 3u);
  for (ThreadHandle thread : started) EXPECT_TRUE(WaitThread(thread, 10000)) << thread;
  EXPECT_EQ(captchaJobs.load(), 2);
  EXPECT_EQ(addressJobs.load(), 1);
  EXPECT_FALSE(captcha->isEnabled());
  EXPECT_TRUE(address->isEnabled());
}

// --- the shortcuts -------------------------------------------------------------------------------

TEST_F(MainWindowTest, EnterInTheAnswerBoxStartsAnAddressJobEvenWhileItsButtonIsDisabled) {
  QLineEdit* answer = Box(u"编辑框_验证码");
  // Counts returnPressed to show the box still receives the key the window reacts to.
  QSignalSpy returnPressed(answer, &QLineEdit::returnPressed);
  ASSERT_FALSE(AddressButton()->isEnabled());
  answer->setFocus();
  QTest::keyClicks(answer, QStringLiteral("ab"));
  QTest::keyClick(answer, Qt::Key_Return);

  EXPECT_TRUE(WaitForCount(addressJobs, 1));
  // The shortcut swaps the buttons as the address button's click would.
  EXPECT_TRUE(CaptchaButton()->isEnabled());
  EXPECT_FALSE(AddressButton()->isEnabled());
  // The key is not taken away from the box, and other keys start nothing.
  EXPECT_EQ(returnPressed.count(), 1);
  EXPECT_EQ(answer->text(), QStringLiteral("ab"));

  // The keypad's Enter starts a second address job as well, and neither key starts a captcha job.
  QTest::keyClick(answer, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter
  EXPECT_TRUE(WaitForCount(addressJobs, 2));
  EXPECT_EQ(captchaJobs.load(), 0);
}

TEST_F(MainWindowTest,
       RightPressAndDoubleClickOnThePictureStartCaptchaJobsWhileTheButtonIsDisabled) {
  // A captcha job first, so the captcha button is disabled before the picture is used.
  QTest::mouseClick(CaptchaButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount(captchaJobs, 1));
  ASSERT_FALSE(CaptchaButton()->isEnabled());

  FillBoxes();
  // A right press and release on the picture start a captcha job and clear the boxes as the button
  // does.
  QTest::mousePress(Picture(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseRelease(Picture(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_TRUE(WaitForCount(captchaJobs, 2));
  EXPECT_TRUE(BoxesCleared());

  FillBoxes();
  // A left double click does the same.
  QTest::mouseDClick(Picture(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_TRUE(WaitForCount(captchaJobs, 3));
  EXPECT_TRUE(BoxesCleared());
  // The picture's jobs leave the buttons as the captcha button left them.
  EXPECT_FALSE(CaptchaButton()->isEnabled());
  EXPECT_TRUE(AddressButton()->isEnabled());
}

TEST_F(MainWindowTest, ALeftClickOnThePictureNeitherStartsAJobNorMovesTheWindow) {
  const QPoint before = window->pos();
  const ThreadHandle worker = TheAppState().workerThread;
  // A left press, move and release: neither a job nor a window drag may follow, unlike a press on
  // a label.
  QTest::mousePress(Picture(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseMove(Picture(), QPoint(60, 50));
  QTest::mouseRelease(Picture(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
  // Queued calls run first, so a job or move started through the queue would show in the checks
  // below.
  ASSERT_TRUE(test::DrainQueuedCalls());
  EXPECT_EQ(TheAppState().workerThread, worker) << "a job thread was started";
  EXPECT_EQ(captchaJobs.load(), 0);
  EXPECT_EQ(window->pos(), before);
}

// --- the double clicks on the address boxes ------------------------------------------------------

struct CopyCase {
  const char16_t* box;
  AppText field;
  const char16_t* message;
};

// Each message ends with a line break; after a copy the caption is the message followed by the
// address.
const CopyCase kCopyCases[] = {
    {u"编辑框_普通下载地址", AppText::plainAddress, u"已经成功复制普通地址\n"},
    {u"编辑框_迅雷下载地址", AppText::thunderAddress, u"已经成功复制迅雷地址\n"},
    {u"编辑框_快车下载地址", AppText::flashgetAddress, u"已经成功复制快车地址\n"},
};

TEST_F(MainWindowTest, DoubleClickCopiesTheKeptAddressNotTheBoxText) {
  // "http://h/文件.rar" in GBK
  const Text address("http://h/\xCE\xC4\xBC\xFE.rar");
  // The same address as the window shows it, for the clipboard and the caption.
  const QString shown = QStringLiteral("http://h/") + Unicode(u"文件") + QStringLiteral(".rar");
  for (const CopyCase& copy : kCopyCases) {
    SCOPED_TRACE(QString::fromUtf16(copy.box).toStdString());
    TheAppState().Replace(copy.field, address);
    QLineEdit* box = Box(copy.box);
    // Text typed by hand in the box must not change what is copied.
    box->setText(QStringLiteral("edited by hand"));
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    EXPECT_EQ(InfoLabel()->text(), Unicode(copy.message) + shown);
    // The copy leaves the box's own text alone.
    EXPECT_EQ(box->text(), QStringLiteral("edited by hand"));
    // Emptied again so the next case starts with no kept address.
    TheAppState().Replace(copy.field, Text());
  }
}

// A double click on a word of an address selects the whole address, not the word: X11 puts the
// selection in PRIMARY, and a middle-click paste must give the whole address.
TEST_F(MainWindowTest, DoubleClickSelectsTheWholeAddress) {
  // The "==" and "&" split words, so a word-wise double click would select only part of it.
  const QString address = QStringLiteral("flashget://W0ZMQVNIR0VUXWh0dHA6Ly9oL2Eu==&abc");
  for (const CopyCase& copy : kCopyCases) {
    SCOPED_TRACE(QString::fromUtf16(copy.box).toStdString());
    QLineEdit* box = Box(copy.box);
    box->setText(address);
    // Cursor at the start, so any selection comes from the double click at x = 60, inside the
    // text.
    box->setCursorPosition(0);
    QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    EXPECT_EQ(box->selectedText(), address);
  }
}

// The caption shows a long address whole: it breaks inside the address, which has no spaces, and
// keeps its text as set.
TEST_F(MainWindowTest, CaptionBreaksInsideALongAddressAndKeepsItsText) {
  QLabel* caption = InfoLabel();
  // A Thunder address: past its scheme, nowhere to break between words.
  std::string address = "thunder://QUFodHRw";
  while (address.size() < 180) address += "Oi8vMTI3LjAuMC4xOjg3NjUvZG93bmxvYWQv";
  // "已经成功复制普通地址\r\n" and the address
  const Text text(
      "\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB8\xB4\xD6\xC6\xC6\xD5\xCD\xA8\xB5\xD8\xD6\xB7\r\n" +
      address);
  // The GBK caption's CR LF becomes a single line break in the label.
  window->SetCaption(text);
  EXPECT_EQ(caption->text(), Unicode(u"已经成功复制普通地址\n") + QString::fromStdString(address));

  // It draws on a fourth line: the address took three lines.
  const QImage drawn = caption->grab().toImage();
  // The background colour is read two pixels above the label's bottom edge, in the middle.
  const QRgb background = drawn.pixel(drawn.width() / 2, drawn.height() - 3);
  int lastRow = -1;
  // A 2-pixel margin on every side is skipped, so the frame's border is not counted as drawn text.
  for (int y = 2; y < drawn.height() - 2; ++y) {
    for (int x = 2; x < drawn.width() - 2; ++x) {
      if (drawn.pixel(x, y) != background) lastRow = y;
    }
  }
  // A row past three and a half line heights is on the fourth line: with 16-pixel lines, any row
  // beyond 56.
  EXPECT_GT(lastRow, caption->fontMetrics().height() * 7 / 2) << "the address was cut at the edge";
}

TEST_F(MainWindowTest, DoubleClickBeforeAnyAddressJobCopiesTheEmptyText) {
  for (const CopyCase& copy : kCopyCases) {
    SCOPED_TRACE(QString::fromUtf16(copy.box).toStdString());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseDClick(Box(copy.box), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // With nothing kept the clipboard gets the empty text, and the caption shows only the message.
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    EXPECT_EQ(InfoLabel()->text(), Unicode(copy.message));
  }
}

// The captcha click empties the thunder box, yet the address kept in AppState is still copied.
TEST_F(MainWindowTest, AddressesStayCopyableAfterTheCaptchaButtonEmptiedTheBoxes) {
  TheAppState().Replace(AppText::thunderAddress, Text("thunder://QUFodHRw"));
  Box(u"编辑框_迅雷下载地址")->setText(QStringLiteral("thunder://QUFodHRw"));
  QTest::mouseClick(CaptchaButton(), Qt::LeftButton);
  ASSERT_TRUE(Box(u"编辑框_迅雷下载地址")->text().isEmpty());
  QTest::mouseDClick(Box(u"编辑框_迅雷下载地址"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("thunder://QUFodHRw"));
}

// --- moving the window ---------------------------------------------------------------------------

TEST_F(MainWindowTest, PressingOnALabelOrAGroupBoxMovesTheWindowButAnEditBoxDoesNot) {
  // The offscreen platform has no window manager to move the window, so the window moves itself.
  for (const char16_t* name : {u"标签1", u"分组框1", u"标签_文件信息显示"}) {
    SCOPED_TRACE(QString::fromUtf16(name).toStdString());
    QWidget* target = Control<QWidget>(name);
    const QPoint before = window->pos();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(target, QPoint(35, 25));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(35, 25));
    // A drag of (30, 20), from (5, 5) to (35, 25), moves the window by exactly that offset.
    EXPECT_EQ(window->pos(), before + QPoint(30, 20));
  }
  // An edit box keeps its presses for selecting text, so the window stays.
  QLineEdit* edit = Box(u"编辑框_文件下载页面地址");
  const QPoint before = window->pos();
  QTest::mousePress(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseMove(edit, QPoint(35, 25));
  QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, QPoint(35, 25));
  EXPECT_EQ(window->pos(), before);
}

// --- closing -------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgramOnce) {
  window->close();
  EXPECT_EQ(programEnds, 1);
  // A second close (the window manager's after the user's, a signal after the close button)
  // ends nothing more.
  window->close();
  // A close event sent straight to the window, as a second close from elsewhere would arrive.
  QCloseEvent again;
  QCoreApplication::sendEvent(window.get(), &again);
  EXPECT_EQ(programEnds, 1);
}

// --- the title strip (the window's own title bar where the platform's would offer to maximise) ---

TEST(TitleStrip, ShowsTheWindowsTitleAsItChangesAndItsButtonsMinimiseAndClose) {
  App();
  // A frameless window of the main window's size, holding the strip alone.
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setFixedSize(570, 356);
  window.setWindowTitle(QStringLiteral("linkgrab"));
  auto* strip = new TitleStrip(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The strip's label shows the window title and follows each setWindowTitle.
  auto* title = strip->findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("linkgrab"));
  window.setWindowTitle(QStringLiteral("linkgrab 2"));
  EXPECT_EQ(title->text(), QStringLiteral("linkgrab 2"));
  // The strip's last row is kHeight − 1, so it ends exactly kHeight pixels down.
  EXPECT_EQ(strip->geometry().bottom() + 1, TitleStrip::kHeight);

  auto* minimise = strip->findChild<QAbstractButton*>(QString::fromUtf16(u"按钮_最小化"));
  auto* close = strip->findChild<QAbstractButton*>(QString::fromUtf16(u"按钮_关闭"));
  ASSERT_NE(minimise, nullptr);
  ASSERT_NE(close, nullptr);
  // Exactly two buttons, minimise and close: no maximise.
  EXPECT_EQ(strip->findChildren<QAbstractButton*>().size(), 2);
  // The keyboard's way through the window stays among its controls.
  EXPECT_EQ(close->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(minimise, Qt::LeftButton);
  EXPECT_TRUE(window.isMinimized());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

// --- the picture ---------------------------------------------------------------------------------

ByteBuffer EncodedImage(const char* format) {
  // A 30×20 red image, encoded in the format given, "JPG" or "PNG" below.
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return ByteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST_F(MainWindowTest, PictureShowsDecodableBytesAndIsEmptiedByAnythingElse) {
  // Decodable bytes show at the image's own size; empty or undecodable bytes empty the picture.
  window->SetPicture(EncodedImage("JPG"));
  EXPECT_EQ(Picture()->picture().size(), QSize(30, 20));
  window->SetPicture(ByteBuffer());
  EXPECT_TRUE(Picture()->picture().isNull());
  // A valid picture first, so the next line shows that bad bytes clear a shown picture.
  window->SetPicture(EncodedImage("PNG"));
  window->SetPicture(ByteBuffer("not an image"));
  EXPECT_TRUE(Picture()->picture().isNull());
}

// --- the port the jobs use -----------------------------------------------------------------------

TEST_F(MainWindowTest, PortReadsTheBoxesAsGbkWithoutTheWindowThread) {
  MainWindowPort port(window.get());
  QLineEdit* answer = Box(u"编辑框_验证码");
  answer->setFocus();
  QTest::keyClicks(answer, QStringLiteral("x7"));
  // A leading space and a non-ASCII character: the port gives the text back untrimmed and in GBK.
  Box(u"编辑框_文件下载页面地址")->setText(QStringLiteral(" http://h/file/") + Unicode(u"文"));

  Text pageAddress;
  Text answerText;
  std::thread job([&] {
    pageAddress = port.ReadBox(Box::kPageAddress);
    answerText = port.ReadBox(Box::kAnswer);
  });
  job.join();  // the window thread is blocked here: the reads must not need it
  // The space is kept and the last character comes back as its GBK bytes.
  EXPECT_EQ(pageAddress, Text(" http://h/file/\xCE\xC4"));
  EXPECT_EQ(answerText, Text("x7"));
}

TEST_F(MainWindowTest, PortWritesFromAJobThreadArriveOnTheWindowThreadInOrder) {
  MainWindowPort port(window.get());
  std::thread job([&] {
    port.SetCaption(Text("\r\n\xD1\xE9\xD6\xA4\xC2\xEB"));  // "\r\n验证码"
    port.WriteBox(Box::kPlainAddress, Text("first"));
    port.WriteBox(Box::kPlainAddress, Text("http://a/b"));
    port.WriteBox(Box::kThunderAddress, Text("thunder://x"));
    port.WriteBox(Box::kFlashgetAddress, Text("flashget://y"));
    port.SetPicture(EncodedImage("JPG"));
  });
  job.join();
  // The port's writes are queued to the window thread, so they show only once drained.
  ASSERT_TRUE(test::DrainQueuedCalls());
  // The caption's CR LF arrives as a single line break.
  EXPECT_EQ(InfoLabel()->text(), QStringLiteral("\n") + Unicode(u"验证码"));
  // Of the two writes to the plain box the later one wins, so the writes ran in order.
  EXPECT_EQ(Box(u"编辑框_普通下载地址")->text(), QStringLiteral("http://a/b"));
  EXPECT_EQ(Box(u"编辑框_普通下载地址")->cursorPosition(), 0);  // shown from its start
  EXPECT_EQ(Box(u"编辑框_迅雷下载地址")->text(), QStringLiteral("thunder://x"));
  EXPECT_EQ(Box(u"编辑框_快车下载地址")->text(), QStringLiteral("flashget://y"));
  EXPECT_FALSE(Picture()->picture().isNull());
  // Writes to the address boxes never reach AppState.
  EXPECT_EQ(TheAppState().Read(AppText::plainAddress), Text());
}

TEST_F(MainWindowTest, PortWritesAfterTheWindowIsGoneDoNothing) {
  MainWindowPort port(window.get());
  Box(u"编辑框_普通下载地址")->setText(QStringLiteral("before"));
  // Two writes queued before the window is destroyed.
  port.WriteBox(Box::kPlainAddress, Text("late"));
  port.SetCaption(Text("late"));
  window.reset();
  // A new window, most likely where the old one was in memory: a write that reached the old
  // window through a stale pointer would land here.
  window = std::make_unique<MainWindow>(MainWindow::JobRoutines{CountCaptchaJob, CountAddressJob},
                                        [this] { ++programEnds; });
  // The fresh window's caption, to show that no late write changed it.
  const QString caption = InfoLabel()->text();
  ASSERT_TRUE(test::DrainQueuedCalls());  // the queued writes have run and found no window
  // Writes made after the old window is gone.
  port.SetPicture(EncodedImage("PNG"));
  port.WriteBox(Box::kThunderAddress, Text("later"));
  ASSERT_TRUE(test::DrainQueuedCalls());
  // Both writes to the old window, queued ones and late ones alike, left the new window's boxes
  // empty.
  EXPECT_EQ(Box(u"编辑框_普通下载地址")->text(), QString());
  EXPECT_EQ(Box(u"编辑框_迅雷下载地址")->text(), QString());
  EXPECT_EQ(InfoLabel()->text(), caption);
  EXPECT_TRUE(Picture()->picture().isNull());
  // The port still answers reads with the last texts it saw.
  EXPECT_EQ(port.ReadBox(Box::kPlainAddress), Text("before"));
}

}  // namespace
}  // namespace lg

namespace lg {
namespace {

// The boxes' standard context menu speaks Chinese, as the window does.
TEST(QtTranslations, QtsOwnTextsAreChinese) {
  App();
  // The test needs Qt's Chinese translations installed; without them it fails here.
  ASSERT_TRUE(LoadQtChineseTranslations())
      << "qt6-translations-l10n is not installed (scripts/setup)";
  // QLineEdit's own context menu text: translated, it no longer equals the English source.
  const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
  EXPECT_NE(undo, QStringLiteral("&Undo"));
  EXPECT_TRUE(undo.contains(Unicode(u"撤"))) << undo.toStdString();
}

}  // namespace
}  // namespace lg

namespace lg {
namespace {

// What a screen reader reads: each box by the label beside it, the picture box by its name and
// whether it shows a captcha, the caption by its text.
TEST_F(MainWindowTest, ScreenReadersReadEachBoxByItsLabelThePictureAndTheCaption) {
  // Each box paired with the text of the label beside it, which must be its accessible name.
  const std::pair<const char16_t*, const char16_t*> boxes[] = {
      {u"编辑框_文件下载页面地址", u"原下载页面地址"}, {u"编辑框_验证码", u"输入验证码:"},
      {u"编辑框_普通下载地址", u"普通下载地址"},       {u"编辑框_迅雷下载地址", u"迅雷下载地址"},
      {u"编辑框_快车下载地址", u"快车下载地址"},
  };
  for (const auto& [box, label] : boxes) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Box(box));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), Unicode(label))
        << QString::fromUtf16(box).toStdString();
  }

  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Picture());
  ASSERT_NE(picture, nullptr);
  // The description follows the picture: set by a PNG, cleared again by empty bytes.
  EXPECT_EQ(picture->text(QAccessible::Name), Unicode(u"验证码图片"));
  EXPECT_EQ(picture->text(QAccessible::Description), Unicode(u"无验证码"));
  window->SetPicture(EncodedImage("PNG"));
  EXPECT_EQ(picture->text(QAccessible::Description), Unicode(u"已显示验证码"));
  window->SetPicture(ByteBuffer());
  EXPECT_EQ(picture->text(QAccessible::Description), Unicode(u"无验证码"));

  // The caption's accessible name is its shown text, CR LF turned into a line break.
  window->SetCaption(Text("abc\r\ndef"));
  QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(InfoLabel());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(QAccessible::Name), QStringLiteral("abc\ndef"));
}

}  // namespace
}  // namespace lg
