// The test process's one QApplication, on Qt's offscreen platform. Header only: the shared test
// library does not link Qt Widgets, the tests that include this do.
#pragma once

#include <QApplication>

#include <string>

namespace lg::test {

// Made on first use with name as the program's name; later calls give the same one. Whatever
// Qt reads from the environment when it starts (QT_SCALE_FACTOR, say) is set before the first
// call.
inline QApplication& OffscreenApp(const char* name) {
  static std::string program = name;
  static char* argv[] = {program.data(), nullptr};
  static int argc = 1;
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace lg::test
