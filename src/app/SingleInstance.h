#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sonarix {

class InstanceEndpoint;

/// Tells what a start of the program asks of the program already running.
enum class InstanceCommand {
  /// A plain start: the running program shows its main window.
  Start,
  /// --show: shows the main window.
  Show,
  /// --toggle: does what a left click on the tray icon does.
  Toggle,
  /// --quit: does what "Выход" does.
  Quit,
};

/// Keeps one program per user session. The first start listens at the user's
/// endpoint; a later start hands its command over to it and ends.
///
/// The endpoint is a local socket (InstanceEndpoint: a Unix socket in the
/// user's runtime directory, a named pipe on Windows) rather than a name on
/// the session bus: it works the same on desktops that run no session bus (a
/// bare X server with an XEmbed tray), and two users never share a runtime
/// directory or a pipe name. A killed program leaves its socket file behind:
/// nothing answers there, so the next start removes it and listens in its
/// place. The check and the listening happen under a lock file, so two starts
/// at the same moment still make one program.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  /// Uses endpoint, the socket's path (Unix) or the pipe's name (Windows).
  explicit SingleInstance(QString endpoint, QObject* parent = nullptr);

  /// Returns this user's endpoint: "sonarix-instance" in the runtime directory
  /// ($XDG_RUNTIME_DIR); on Windows a pipe name made of the user's name.
  static QString defaultEndpoint();

  /// Returns the command of the program's arguments (the program's name first):
  /// "--show", "--toggle" or "--quit"; a plain start is Start.
  static InstanceCommand commandOf(const QStringList& arguments);

  /// Gives command to the program that listens at the endpoint and returns
  /// true once it has taken it. Without one, this object starts to listen
  /// there (a stale socket is removed first) and returns false.
  bool handOver(InstanceCommand command);

  /// Whether this object listens at the endpoint.
  bool isListening() const;
  const QString& endpoint() const { return endpoint_; }

 Q_SIGNALS:
  /// A later start handed this command over.
  void received(sonarix::InstanceCommand command);

 private:
  /// Gives command to a program listening at the endpoint; returns false when none
  /// accepts the connection.
  bool sendToRunning(InstanceCommand command);
  /// Adds bytes of a later start to its line (empty bytes mean it hung up) and
  /// emits its command once the line is whole; returns true once done with it.
  bool take(QByteArray& line, const QByteArray& bytes);

  QString endpoint_;
  /// The socket itself; a child, so that it goes with this object to another thread.
  InstanceEndpoint* socket_;
};

}  // namespace sonarix
