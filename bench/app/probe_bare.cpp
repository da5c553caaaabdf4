// Start-up baseline: a bare Qt program that shows the same sixteen widgets with the same texts,
// and ends the process once its window has been painted for the first time.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "bench/app/probe_exit.h"

namespace {

// Makes a label from UTF-8 text at a fixed place in parent, which owns it (Qt parent ownership),
// so the caller may drop the pointer.
QLabel* Label(const char* text, QWidget* parent, QRect geometry) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setGeometry(geometry);
  return label;
}

// Makes an empty line edit at a fixed place in parent, which owns it.
QLineEdit* Edit(QWidget* parent, QRect geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(geometry);
  return edit;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Installed on the application before any widget exists, so it sees the window's first paint
  // event.
  lg::probe::FirstPaint firstPaint;
  app.installEventFilter(&firstPaint);

  QWidget window;
  // Widgets are placed by absolute geometry with no layout, so the window's size is fixed to hold
  // them.
  window.setFixedSize(570, 356);
  auto* upper = new QGroupBox(&window);
  upper->setGeometry(9, 4, 544, 176);
  Label("原下载页面地址", upper, {12, 15, 120, 24});
  Edit(upper, {137, 15, 391, 24});
  auto* picture = new QLabel(upper);
  picture->setGeometry(11, 49, 160, 107);
  picture->setFrameStyle(QFrame::Box | QFrame::Plain);
  QLabel* info = Label(
      "\n 将原下载页面地址填到上面\n 然后点击[获取验证码] 单击或双击验证码图片可更换验证码\n"
      " 将验证码填好后 点击[获取地址]\n 获取到地址后 双击相应地址编辑框 自动复制到剪贴板",
      upper, {193, 49, 335, 80});
  info->setWordWrap(true);
  info->setFrameStyle(QFrame::Box | QFrame::Plain);
  (new QPushButton(QString::fromUtf8("获取验证码"), upper))->setGeometry(191, 136, 80, 24);
  Label("输入验证码:", upper, {284, 136, 72, 24});
  Edit(upper, {369, 136, 64, 24});
  auto* address = new QPushButton(QString::fromUtf8("获取地址"), upper);
  address->setGeometry(448, 136, 80, 24);
  // Starts disabled, so it is drawn in its disabled look on the first paint.
  address->setEnabled(false);
  auto* lower = new QGroupBox(QString::fromUtf8("文件下载地址"), &window);
  lower->setGeometry(9, 187, 544, 125);
  Label("普通下载地址", lower, {13, 20, 77, 24});
  Edit(lower, {98, 20, 437, 24});
  Label("迅雷下载地址", lower, {13, 55, 77, 24});
  Edit(lower, {98, 55, 437, 24});
  Label("快车下载地址", lower, {13, 89, 77, 24});
  Edit(lower, {98, 89, 437, 24});
  window.show();
  // The first paint queues ReportPeakAndExit, which ends the process with _Exit(0) from inside
  // this loop.
  return app.exec();
}
