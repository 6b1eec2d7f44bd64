#include "LinkAccessible.h"

#include <QKeySequence>

#include "LinkLabel.h"

namespace sonarix {

LinkAccessible::LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

LinkLabel* LinkAccessible::link() const {
  return static_cast<LinkLabel*>(widget());
}

QString LinkAccessible::text(QAccessible::Text t) const {
  QString text = QAccessibleWidget::text(t);
  if (t == QAccessible::Name && text.isEmpty()) text = link()->text();
  return text;
}

QAccessible::State LinkAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.linked = true;
  return state;
}

QStringList LinkAccessible::actionNames() const {
  QStringList names = QAccessibleWidget::actionNames();
  names.prepend(pressAction());
  return names;
}

void LinkAccessible::doAction(const QString& actionName) {
  if (actionName == pressAction()) {
    if (link()->isEnabled()) link()->activate();
    return;
  }
  QAccessibleWidget::doAction(actionName);
}

QStringList LinkAccessible::keyBindingsForAction(const QString& actionName) const {
  if (actionName == pressAction())
    return {QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText),
            QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
  return QAccessibleWidget::keyBindingsForAction(actionName);
}

}  // namespace sonarix
