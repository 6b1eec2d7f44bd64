#include "IdleRelease.h"

#include <QApplication>
#include <QEvent>

#include "MainWindow.h"
#include "BrowserClient.h"

namespace sonarix {

IdleRelease::IdleRelease(MainWindow& mainWindow, BrowserClient& resultsWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), resultsWindow_(resultsWindow) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDelayMs);
  connect(&timer_, &QTimer::timeout, this, &IdleRelease::expire);
  mainWindow_.installEventFilter(this);
  connect(&mainWindow_, &MainWindow::busyChanged, this, &IdleRelease::update);
  connect(&resultsWindow_, &BrowserClient::reported, this, &IdleRelease::update);
  connect(&resultsWindow_, &BrowserClient::browserEnded, this, &IdleRelease::update);
}

void IdleRelease::watch(QWidget& dialog) {
  dialogs_.removeAll(nullptr);
  dialogs_.append(&dialog);
  dialog.installEventFilter(this);
  update();
}

bool IdleRelease::eventFilter(QObject* watched, QEvent* event) {
  // Minimising is no hide; a window's own show and hide are.
  if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !event->spontaneous()) {
    // The hide event comes before the window counts as hidden.
    QMetaObject::invokeMethod(this, &IdleRelease::update, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

bool IdleRelease::anythingShown() const {
  if (mainWindow_.isVisible() || mainWindow_.isBusy() || resultsWindow_.isVisible()) return true;
  for (const QPointer<QWidget>& dialog : dialogs_)
    if (dialog != nullptr && dialog->isVisible()) return true;
  return false;
}

bool IdleRelease::anythingToRelease() const {
  if (mainWindow_.hasWidgets()) return true;
  for (const QPointer<QWidget>& dialog : dialogs_)
    if (dialog != nullptr) return true;
  return false;
}

void IdleRelease::update() {
  if (anythingShown() || !anythingToRelease()) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void IdleRelease::expire() {
  if (anythingShown()) return;
  // A message box (a report, the exit's question) runs a handler of the
  // windows that it returns to: they stay until it is answered.
  if (QApplication::activeModalWidget() != nullptr) {
    timer_.start();
    return;
  }
  dialogs_.removeAll(nullptr);
  Q_EMIT due();
}

}  // namespace sonarix
