#include "TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstddef>

#include "ErrorReport.h"

namespace sonarix {

TrayIcon::TrayIcon(QObject* parent) : QSystemTrayIcon(parent), animationTimer_(new QTimer(this)) {
  animationTimer_->setObjectName(QStringLiteral("animationTimer"));
  animationTimer_->setInterval(250);
  connect(animationTimer_, &QTimer::timeout, this, &TrayIcon::showNextFrame);
  connect(this, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (xembedTray_ == nullptr) activate(reason);
          });
}

void TrayIcon::setIcons(const QIcon& idle, const std::array<QIcon, 4>& frames) {
  idle_ = idle;
  frames_ = frames;
}

void TrayIcon::showInTray() {
  show();
  // WORKAROUND: with an XEmbed tray (X11) Qt emits Trigger at a left press and,
  // for the second press of a double click, Trigger and DoubleClick or
  // DoubleClick alone, depending on what the first click did. The releases on
  // Qt's tray widget come one per release, so there they are the clicks.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("QSystemTrayIconSys")) {
      xembedTray_ = window;
      window->installEventFilter(this);
    }
  }
}

void TrayIcon::startAnimation() {
  animationTimer_->start();
}

void TrayIcon::stopAnimation() {
  animationTimer_->stop();
  setIcon(idle_);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == xembedTray_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    Q_EMIT clicked();
  return QSystemTrayIcon::eventFilter(watched, event);
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // A left click: each one toggles the window.
      Q_EMIT clicked();
      break;
    case QSystemTrayIcon::DoubleClick:
      // The second click of a double click: Windows reports it by DoubleClick
      // alone, swallowing its release (QTBUG-69698), and so does macOS.
      Q_EMIT clicked();
      break;
    case QSystemTrayIcon::Context:
      // The menu opens by itself.
      break;
    case QSystemTrayIcon::MiddleClick:
      break;
    default:
      break;
  }
}

void TrayIcon::showNextFrame() {
  runGuarded([this] {
    setIcon(frames_[static_cast<std::size_t>(nextFrame_ - 1)]);
    ++nextFrame_;
    if (nextFrame_ > 4) nextFrame_ = 1;
  });
}

}  // namespace sonarix
