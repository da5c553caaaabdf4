// ListDriver: works through the link list in the main window, one page at a time, with the
// window's own two jobs. Whenever the window is idle (no job running, no captcha waiting for its
// answer) and a page waits, it puts the page's address into the page box and presses the captcha
// button's handler; once the captcha shows, the focus goes to the answer box. The user's Enter
// runs the address job as always; with the addresses the row is done (and AfterAddresses starts
// the next step), with a wrong answer a fresh captcha is fetched for the same page. Then the next
// waiting page follows.
#pragma once

#include <QObject>
#include <optional>

#include "app/settings.h"
#include "platform/threads.h"
#include "text/types.h"

namespace lg {

class LinkList;
class ListDownloads;
class MainWindow;

// Which of the two jobs a job thread ran.
enum class JobKind { kCaptcha, kAddress };

class ListDriver : public QObject {
 public:
  ListDriver(MainWindow& window, LinkList& list, ListDownloads& downloads,
             Settings::AfterAddresses after, QObject* parent = nullptr);

  // A job thread has ended; window thread only, after the job's writes to the window (the
  // program posts it from the job's thread once the job has returned).
  void OnJobEnded(JobKind kind, ThreadHandle handle);

  // The list window's actions on rows. Skip: the page is set aside ("失败: 已跳过"), and when it
  // is the one in the main window, the next page follows. Retry: a failed or skipped page waits
  // again.
  void Skip(int index);
  void Retry(int index);

  // Starts the next waiting page when the main window is idle (the list's changes call it).
  // ended: a job thread known to have ended, though it may not have returned quite yet.
  void Advance(ThreadHandle ended = 0);
  // The page box holds the user's own page (the command line's one address): the list waits
  // until a job of the user's has ended, or the box is emptied (ReleaseHold).
  void HoldForUser() { userHolds_ = true; }
  void ReleaseHold();

  // The page the main window works on for the list, if any.
  std::optional<Text> servingPage() const { return serving_; }

 private:
  bool WindowIsIdle(ThreadHandle ended) const;
  void Serve(int index);
  void FetchCaptchaFor(const Text& page);
  void CaptchaEnded(int index);
  void AddressesEnded(int index);
  void Finish();

  MainWindow& window_;
  LinkList& list_;
  ListDownloads& downloads_;
  Settings::AfterAddresses after_;
  std::optional<Text> serving_;  // the page address of the row the main window works on
  bool advancePosted_ = false;
  bool userHolds_ = false;
  // A page was given up while its job still ran: the next page waits for that job's end.
  bool nextAfterJob_ = false;
};

}  // namespace lg
