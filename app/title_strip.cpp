// The window's own title strip: its title, a minimise and a close button, drawn in the colours of
// the system's palette.
#include "app/title_strip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace lg {
namespace {

// The buttons' size and the room around them.
constexpr int kButtonSize = 24;
constexpr int kMargin = 3;

}  // namespace

bool DrawsOwnTitleStrip() {
  return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

TitleStrip::TitleStrip(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("标题栏"));
  setAccessibleName(QStringLiteral("标题栏"));
  // Inside the line the window draws around its edge.
  setGeometry(1, 1, window->width() - 2, kHeight - 1);

  title_ = new QLabel(window->windowTitle(), this);
  title_->setObjectName(QStringLiteral("标签_标题"));
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin + 1);  // + the line below
  layout->setSpacing(2);
  // As wide on the left as the buttons on the right, so that the title sits in the middle.
  layout->addSpacing(2 * kButtonSize + 2);
  layout->addWidget(title_, 1);
  TitleButton* minimise = AddButton(u"按钮_最小化", u"最小化", TitleButton::Sign::kMinimise);
  TitleButton* close = AddButton(u"按钮_关闭", u"关闭", TitleButton::Sign::kClose);
  layout->addWidget(minimise);
  layout->addWidget(close);
  connect(minimise, &QToolButton::clicked, window, &QWidget::showMinimized);
  // Closing as the compositor's close does: the window's close event ends the program.
  connect(close, &QToolButton::clicked, window, &QWidget::close);

  window->installEventFilter(this);
  ShowActivation();
}

TitleButton* TitleStrip::AddButton(const char16_t* name, const char16_t* accessibleName,
                                   TitleButton::Sign sign) {
  auto* button = new TitleButton(sign, this);
  button->setObjectName(QString::fromUtf16(name));
  button->setAccessibleName(QString::fromUtf16(accessibleName));
  button->setToolTip(button->accessibleName());
  return button;
}

TitleButton::TitleButton(Sign sign, QWidget* parent) : QToolButton(parent), sign_(sign) {
  setAutoRaise(true);
  // The keyboard's way through the window stays among its controls.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kButtonSize, kButtonSize);
}

void TitleButton::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ToolButton, option);

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText),
      1.5));
  const QRectF sign = QRectF(rect()).adjusted(7.5, 7.5, -7.5, -7.5);
  if (sign_ == Sign::kMinimise) {
    painter.drawLine(sign.bottomLeft(), sign.bottomRight());
  } else {
    painter.drawLine(sign.topLeft(), sign.bottomRight());
    painter.drawLine(sign.topRight(), sign.bottomLeft());
  }
}

bool TitleStrip::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    ShowActivation();
  }
  return QWidget::event(event);
}

bool TitleStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::WindowTitleChange) {
    title_->setText(parentWidget()->windowTitle());
  }
  return false;
}

void TitleStrip::ShowActivation() {
  QPalette colours = title_->palette();
  colours.setColor(QPalette::WindowText,
                   palette().color(isActiveWindow() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
  title_->setPalette(colours);
  update();
}

void TitleStrip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QColor window = palette().color(QPalette::Window);
  painter.fillRect(rect(), isActiveWindow() ? window.darker(110) : window);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

}  // namespace lg
