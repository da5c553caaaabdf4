// TitleStrip: the window's own title bar where the platform would otherwise draw one of its own
// with a maximise button (Qt's title bar under Wayland): the window's title, a minimise and a
// close button. A press on the strip outside its buttons reaches the window, which moves.
#pragma once

#include <QToolButton>
#include <QWidget>

class QLabel;

namespace lg {

// Whether windows draw their own title strip: under Wayland, where the window has no frame of the
// platform's (Qt's own title bar always offers to maximise).
bool DrawsOwnTitleStrip();

// A button of the strip: its sign (a bar or a cross) drawn in the text colour of the palette, at
// any scale, over the style's own button panel.
class TitleButton : public QToolButton {
 public:
  enum class Sign { kMinimise, kClose };
  TitleButton(Sign sign, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Sign sign_;
};

class TitleStrip : public QWidget {
 public:
  // The strip's height; the window's controls start below it.
  static constexpr int kHeight = 30;

  // Lies across the top of window, whose title it shows and whose buttons it offers.
  explicit TitleStrip(QWidget* window);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TitleButton* AddButton(const char16_t* name, const char16_t* accessibleName,
                         TitleButton::Sign sign);
  // The title greys out while the window is not the active one.
  void ShowActivation();

  QLabel* title_ = nullptr;
};

}  // namespace lg
