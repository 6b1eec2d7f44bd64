#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "TrayHostWatch.h"

namespace sonarix {

/// Watches the StatusNotifierItem hosts of a freedesktop desktop: the
/// StatusNotifierWatcher on the session bus with a host registered with it.
class StatusNotifierHostWatch final : public TrayHostWatch {
  Q_OBJECT

 public:
  StatusNotifierHostWatch();

  bool isPresentNow() override;

 private Q_SLOTS:
  void hostRegistered();
  /// Asks again when a host went or the watcher's hosts changed, since others may be left.
  void hostsChanged();
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  void askForHost();

  bool connected_ = false;
};

}  // namespace sonarix
