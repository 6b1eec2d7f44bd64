#pragma once

#include <QAccessibleWidget>

namespace sonarix {

class LinkLabel;

/// The accessible interface of a link label: a link whose press action
/// activates it, named by its accessible name (else its text).
class LinkAccessible final : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* link);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString& actionName) const override;

 private:
  LinkLabel* link() const;
};

}  // namespace sonarix
