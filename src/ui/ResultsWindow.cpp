#include "ResultsWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QRect>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <stdexcept>

#include "Accessibility.h"
#include "Icons.h"
#include "Placement.h"
#include "ResultsBrowserFactory.h"
#include "ResultsBrowserPlugin.h"

namespace sonarix {

ResultsWindow::ResultsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  installAccessibleInterfaces();
  setWindowTitle(QStringLiteral("Sonarix - Результаты поиска"));
  setWindowIcon(QIcon(idleIconPath()));
  setFixedSize(kOuterWidth, kOuterHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void ResultsWindow::navigate(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    throw std::runtime_error(
        QStringLiteral("Не удалось открыть страницу результатов: %1").arg(path).toStdString());
  }
  createBrowser();
  resultsBrowserPlugin().load(resultsBrowser, QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool ResultsWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) checkFrame();
  return handled;
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  // The window manager has framed the window by the time it is first exposed.
  if (watched == windowHandle() && event->type() == QEvent::Expose) checkFrame();
  return QWidget::eventFilter(watched, event);
}

void ResultsWindow::setVisible(bool visible) {
  // Placed before the window is mapped: on X11 a window first placed while unmapped
  // keeps its frame's top-left corner where it was put once the window manager frames
  // it. Restoring a minimised window does not come here, so it keeps its place.
  const bool showing = visible && !isVisible();
  if (showing) prepareShow();
  QWidget::setVisible(visible);
  if (showing) {
    if (windowHandle() != nullptr) windowHandle()->installEventFilter(this);
    raise();
    activateWindow();
  }
}

void ResultsWindow::prepareShow() {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const ScreenPoint at =
      centredPosition({desktop.left(), desktop.top(), desktop.width(), desktop.height()},
                         {kOuterWidth, kOuterHeight});
  frameTopLeft_ = QPoint(at.left, at.top);
  awaitingFrame_ = true;
  placeFrame();
}

void ResultsWindow::placeFrame() {
  // An unmapped X11 window has no frame yet; it gets the one it had when last shown.
  QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (margins.isNull()) {
    margins = knownMargins_;
  } else {
    knownMargins_ = margins;
  }
  // Qt sizes the client area; the outer size is the client plus the frame.
  const QSize client(kOuterWidth - margins.left() - margins.right(),
                     kOuterHeight - margins.top() - margins.bottom());
  setFixedSize(client);
  if (margins.isNull()) {
    move(frameTopLeft_);  // a top-level window's position is its frame's, once it has one
  } else {
    setGeometry(QRect(frameTopLeft_ + QPoint(margins.left(), margins.top()), client));
  }
  placedMargins_ = margins;
}

void ResultsWindow::checkFrame() {
  if (!awaitingFrame_ || windowHandle() == nullptr) return;
  const QMargins margins = windowHandle()->frameMargins();
  if (margins.isNull()) return;  // not framed yet
  awaitingFrame_ = false;
  if (margins != placedMargins_) placeFrame();
}

void ResultsWindow::createBrowser() {
  if (resultsBrowser != nullptr) return;
  resultsBrowser = resultsBrowserPlugin().createBrowser(this);
  layout()->addWidget(resultsBrowser);
}

}  // namespace sonarix
