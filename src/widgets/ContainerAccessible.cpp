/*
 * Filters decorative widgets out of the child list that Qt's widget interface reports. The count,
 * lookup and index methods all go through one filtered list, rebuilt at each call, so their
 * indices agree while the children and their marks stay unchanged.
 */
#include "ContainerAccessible.h"

#include <QSet>
#include <QWidget>

#include "Accessibility.h"

namespace sonarix {

ContainerAccessible::ContainerAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

QList<QAccessibleInterface*> ContainerAccessible::accessibleChildren() const {
  // The container's own children are asked whether they are decoration; the
  // accessible children's objects are only compared with them.
  QSet<const QObject*> decorative;
  for (const QObject* child : widget()->children())
    if (child->isWidgetType() && isDecorative(*static_cast<const QWidget*>(child)))
      decorative.insert(child);
  QList<QAccessibleInterface*> children;
  for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
    // The base class is named explicitly: a plain child() or childCount() would reach the
    // overrides, which call this method again without end.
    QAccessibleInterface* child = QAccessibleWidget::child(i);
    if (child != nullptr && !decorative.contains(child->object())) children.append(child);
  }
  return children;
}

int ContainerAccessible::childCount() const {
  return static_cast<int>(accessibleChildren().size());
}

QAccessibleInterface* ContainerAccessible::child(int index) const {
  // A negative or too large index gives nullptr.
  return accessibleChildren().value(index, nullptr);
}

int ContainerAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  const QList<QAccessibleInterface*> children = accessibleChildren();
  for (qsizetype i = 0; i < children.size(); ++i)
    if (children[i]->object() == child->object()) return static_cast<int>(i);
  return -1;
}

}  // namespace sonarix
