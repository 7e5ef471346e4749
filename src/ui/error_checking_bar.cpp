/*
 * Builds the amber warning bar: an icon, a wrapping plain-text message and a button that calls the
 * handler set with SetTurnOnHandler. Follow shows the bar only while IgnoreErrors is exactly 1,
 * and greys the button while a run is under way.
 */
#include "ui/error_checking_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace flash::ui {

ErrorCheckingBar::ErrorCheckingBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ErrorCheckingBar"));
  setFrameShape(QFrame::StyledPanel);
  // Amber behind black text: a warning, whatever the desktop's colours.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(255, 224, 130));
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);

  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
  text_ = new QLabel(QStringLiteral("Error checking is off, so whether an update worked cannot be judged."), this);
  text_->setObjectName(QStringLiteral("ErrorCheckingText"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  button_ = new QPushButton(QStringLiteral("Turn Error Checking On"), this);
  button_->setObjectName(QStringLiteral("TurnErrorCheckingOn"));
  // The lambda reads turnOn_ at click time, so a handler set after construction is used, and a
  // click with none set does nothing.
  connect(button_, &QPushButton::clicked, this, [this] {
    if (turnOn_) turnOn_();
  });

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(icon);
  // The stretch of 1 gives the text all spare width, so icon and button keep their natural sizes.
  layout->addWidget(text_, 1);
  layout->addWidget(button_);
}

void ErrorCheckingBar::Follow(int ignoreErrors, bool runUnderWay) {
  // Any value but 1, such as 0 or 2, hides the bar.
  setVisible(ignoreErrors == 1);
  button_->setEnabled(!runUnderWay);
  button_->setToolTip(runUnderWay ? QStringLiteral("Error checking can be turned on when the run has ended.")
                                  : QString());
}

}  // namespace flash::ui
