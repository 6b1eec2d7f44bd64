#include "windows/ContainerAccessible.h"

#include <QWidget>

#include "windows/Accessibility.h"

namespace sonarix {

ContainerAccessible::ContainerAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

QList<QAccessibleInterface*> ContainerAccessible::Children() const {
  QList<QAccessibleInterface*> children;
  for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
    QAccessibleInterface* child = QAccessibleWidget::child(i);
    if (child == nullptr) continue;
    const QObject* object = child->object();
    if (object != nullptr && object->isWidgetType() &&
        IsDecorative(*static_cast<const QWidget*>(object)))
      continue;
    children.append(child);
  }
  return children;
}

int ContainerAccessible::childCount() const { return static_cast<int>(Children().size()); }

QAccessibleInterface* ContainerAccessible::child(int index) const {
  return Children().value(index, nullptr);
}

int ContainerAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  const QList<QAccessibleInterface*> children = Children();
  for (qsizetype i = 0; i < children.size(); ++i)
    if (children[i]->object() == child->object()) return static_cast<int>(i);
  return -1;
}

}  // namespace sonarix
