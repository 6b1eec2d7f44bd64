#pragma once

#include <QAccessibleWidget>
#include <QList>

namespace sonarix {

/// The accessible interface of one of the program's windows or groups: as Qt's
/// own, with the given role, less the children marked as decorative.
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
