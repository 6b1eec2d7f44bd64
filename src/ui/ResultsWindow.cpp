#include "ResultsWindow.h"

#include <QFileInfo>
#include <QIcon>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "Accessibility.h"
#include "Icons.h"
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
  resultsBrowserPlugin().load(browser_, QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool ResultsWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  placement_.follow(*this, *event);
  return handled;
}

void ResultsWindow::setVisible(bool visible) {
  // Placed before the window is mapped: on X11 a window first placed while unmapped
  // keeps its frame's top-left corner where it was put once the window manager frames
  // it. Restoring a minimised window does not come here, so it keeps its place.
  const bool showing = visible && !isVisible();
  if (showing) placement_.place(*this);
  QWidget::setVisible(visible);
  if (showing) {
    raise();
    activateWindow();
  }
}

void ResultsWindow::createBrowser() {
  if (browser_ != nullptr) return;
  browser_ = resultsBrowserPlugin().createBrowser(this);
  layout()->addWidget(browser_);
}

}  // namespace sonarix
