#include "BrowserView.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace sonarix {

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent) {
  setObjectName(QStringLiteral("resultsBrowser"));
  setAccessibleName(QStringLiteral("Результаты поиска"));
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu, &QMenu::triggered, this, &BrowserView::userActed);
  menu->popup(event->globalPos());
}

}  // namespace sonarix
