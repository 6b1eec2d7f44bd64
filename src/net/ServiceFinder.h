#pragma once

#include <QObject>
#include <QString>

namespace sonarix {

/// Looks for the program's search services on the home network while it is
/// asked to. Each service is told by its name, as announced (any characters),
/// and its address ("host:port", which parseServiceAddress accepts).
class ServiceFinder : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  /// Starts looking, unless it does already; what is found is told by found,
  /// from the event loop.
  virtual void start() = 0;
  /// Stops looking and forgets what was found, telling nothing more.
  virtual void stop() = 0;

 Q_SIGNALS:
  /// A service was found, or one found before has a new address.
  void found(const QString& name, const QString& address);
  /// A service found before has gone.
  void lost(const QString& name);
};

}  // namespace sonarix
