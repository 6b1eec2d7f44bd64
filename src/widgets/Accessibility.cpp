#include "Accessibility.h"

#include <QAccessible>
#include <QDialog>
#include <QGroupBox>
#include <QString>
#include <QWidget>

#include "ContainerAccessible.h"
#include "LinkAccessible.h"
#include "LinkLabel.h"

namespace sonarix {

namespace {

QAccessible::Role containerRole(const QWidget& widget) {
  if (qobject_cast<const QDialog*>(&widget) != nullptr) return QAccessible::Dialog;
  if (qobject_cast<const QGroupBox*>(&widget) != nullptr) return QAccessible::Grouping;
  // Qt gives a plain top-level widget the role of a window's client area.
  if (widget.isWindow()) return QAccessible::Window;
  return QAccessible::Client;
}

// Qt asks with the object's own class first, so this answers for the program's
// classes before Qt's interfaces of their base classes would. The name is looked
// at before the object: objects of the browser engine, built without run-time
// type information, are asked about too.
QAccessibleInterface* programInterface(const QString& className, QObject* object) {
  if (!className.startsWith(QLatin1String("sonarix::")) || object == nullptr ||
      !object->isWidgetType())
    return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (auto* link = qobject_cast<LinkLabel*>(widget)) return new LinkAccessible(link);
  return new ContainerAccessible(widget, containerRole(*widget));
}

}  // namespace

bool isDecorative(const QWidget& widget) {
  return widget.property(kDecorativeProperty).toBool();
}

void installAccessibleInterfaces() {
  // Qt keeps a factory once however often it is installed.
  QAccessible::installFactory(&programInterface);
}

}  // namespace sonarix
