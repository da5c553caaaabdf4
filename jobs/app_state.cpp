// The program-wide state and its exit routine.
#include "jobs/app_state.h"

#include <utility>

namespace lg {

Text AppState::Read(AppText field) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_[static_cast<int>(field)];
}

void AppState::Replace(AppText field, Text value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) return;
  // The old text ends up in value and is freed after the lock is let go.
  std::swap(texts_[static_cast<int>(field)], value);
}

void AppState::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Text& text : texts_) text = Text();
  released_ = true;
}

AppState& TheAppState() {
  static AppState* const state = new AppState();
  return *state;
}

void ReleaseAppState() {
  TheAppState().Release();
}

}  // namespace lg
