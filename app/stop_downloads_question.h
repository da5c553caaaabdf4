// Closing the program while downloads run: the user decides whether they stop.
#pragma once

class QWidget;

namespace lg {

class DownloadsWindow;

// True when the program may end now: no download of downloads (null: none was started) is
// running, or the user, asked in a dialog over parent, chose to stop them. What they fetched
// stays in their .part files, to be resumed by a later download of the same address. The
// dialog's buttons are named "stopDownloadsButton" and "keepDownloadingButton"; the latter is
// the default and Escape's answer.
bool MayStopRunningDownloads(QWidget* parent, const DownloadsWindow* downloads);

}  // namespace lg
