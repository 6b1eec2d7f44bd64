#pragma once

#include <QAccessibleWidget>
#include <QList>

namespace sonarix {

/// Describes one of the program's windows or groups to assistive tools as Qt's own
/// interface does, with the given role, less the children marked as decorative.
class ContainerAccessible final : public QAccessibleWidget {
 public:
  ContainerAccessible(QWidget* widget, QAccessible::Role role);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

 private:
  QList<QAccessibleInterface*> accessibleChildren() const;
};

}  // namespace sonarix
