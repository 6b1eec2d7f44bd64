#pragma once

#include <QAccessibleWidget>

namespace sonarix {

class LinkLabel;

/// Describes a link label to assistive tools as a link whose press action activates
/// it, named by its accessible name (else its text).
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
