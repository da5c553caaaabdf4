// Waiting in a test for something that happens later: on another thread, in a queued call, in
// another process. Header only, for the tests that link Qt: while it waits it handles the calling
// thread's Qt events, so queued calls and timers of the thread under test run meanwhile.
//
//   ASSERT_TRUE(test::WaitUntil([&] { return label->text() == expected; })) << ...;
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

namespace lg::test {

// Checks done() until it holds (true) or timeout has passed (false, after one last check).
// Between checks it handles the pending Qt events of the calling thread (when there is an
// application object) and pauses a few milliseconds.
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const QDeadlineTimer deadline(timeout);
  for (;;) {
    if (done()) return true;
    if (deadline.hasExpired()) return done();
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QThread::msleep(2);
  }
}

// Handles the calling thread's Qt events until a call queued now has run: the calls queued to the
// application object before this one have run too.
inline bool DrainQueuedCalls(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return true;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(
      app, [ran] { *ran = true; }, Qt::QueuedConnection);
  return WaitUntil([&ran] { return ran->load(); }, timeout);
}

}  // namespace lg::test
