// Answers the message boxes a window under test asks, the way a user would: header only, for the
// tests that link Qt Widgets.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <utility>

namespace lg::test {

// While it lives, each message box that becomes the active modal window is answered with the
// button of the given object name, or with Escape when the name is empty; what it asked and over
// which window is kept.
class QuestionAnswerer {
 public:
  explicit QuestionAnswerer(QString button) : button_(std::move(button)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenQuestion(); });
    timer_.start();
  }

  QStringList questions;
  QList<QPointer<QWidget>> parents;

 private:
  void AnswerOpenQuestion() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    questions << box->text();
    parents << box->parentWidget();
    if (button_.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else if (auto* button = box->findChild<QPushButton*>(button_)) {
      button->click();
    } else {
      box->reject();  // no such button: the test sees the question and fails on its answer
    }
  }

  QString button_;
  QTimer timer_;
};

}  // namespace lg::test
