// The window at QT_SCALE_FACTOR=2, under the offscreen platform: drawn with twice the pixels, its
// layout (outer size, controls' places) the same as at scale 1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "support/offscreen_app.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

QApplication& App() {
  qputenv("QT_SCALE_FACTOR", "2");
  return test::OffscreenApp("scale_test");
}

TEST(ScaleFactorTwo, TheLayoutIsTheSameInTwiceThePixels) {
  App();
  MainWindow window({nullptr, nullptr}, nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.devicePixelRatio(), 2.0);
  EXPECT_EQ(window.frameGeometry().size(), QSize(570, 356));

  struct Place {
    const char16_t* name;
    QRect geometry;
  };
  const Place places[] = {
      {u"编辑框_文件下载页面地址", QRect(137, 15, 391, 24)},
      {u"编辑框_验证码", QRect(369, 136, 64, 24)},
      {u"编辑框_普通下载地址", QRect(98, 20, 437, 24)},
      {u"编辑框_快车下载地址", QRect(98, 89, 437, 24)},
  };
  for (const Place& place : places) {
    auto* box = window.findChild<QLineEdit*>(QString::fromUtf16(place.name));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), place.geometry);
    // Everything of the box lies inside the window.
    const QRect inWindow(box->mapTo(&window, QPoint(0, 0)), box->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << QString::fromUtf16(place.name).toStdString();
  }
  // The window's picture has twice the pixels.
  EXPECT_EQ(window.grab().size(), window.size() * 2);
}

}  // namespace
}  // namespace lg
