// AppState: the program-wide state that the window's handlers and the jobs share.
//
// Each of the eight texts is read and replaced whole under one mutex; nothing relies on two
// fields changing together. workerThread is touched on the window thread only.
#pragma once

#include <mutex>

#include "platform/threads.h"
#include "text/types.h"

namespace lg {

enum class AppText {
  pageUrl,
  postBody,
  fileId,
  hashKey,
  pageText,
  plainAddress,
  thunderAddress,
  flashgetAddress,
};

class AppState {
 public:
  // A field never assigned reads as the empty text.
  Text Read(AppText field) const;
  void Replace(AppText field, Text value);
  // Releases the eight texts in field order. Afterwards every field reads as the empty text and
  // replacements are dropped, so threads still running at the end cannot bring values back.
  void Release();

  // The handle of the job thread started last; 0 = none. Window thread only.
  ThreadHandle workerThread = 0;

 private:
  static constexpr int kTextCount = 8;
  mutable std::mutex mutex_;
  Text texts_[kTextCount];
  bool released_ = false;
};

// The one AppState of the process. It is never destroyed, so threads that outlive the window
// never meet a dead object.
AppState& TheAppState();

// The exit routine: releases the texts of TheAppState().
void ReleaseAppState();

}  // namespace lg
