#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace sonarix {

/// The local socket where the user's one running program listens and where a
/// later start hands it a line: a Unix socket in the user's runtime directory
/// (a named pipe on Windows, through QLocalServer). On Unix it is made with
/// the system's socket calls and a QSocketNotifier rather than QLocalServer:
/// QtNetwork alone would add a megabyte to the idle tray process (measured:
/// 34.2 MiB against 31.7 MiB, past 1.3 times the smallest tray program's). Its
/// listening side is a child of its parent, so that it goes with the parent to
/// another thread.
class InstanceEndpoint : public QObject {
  Q_OBJECT

 public:
  /// Takes the bytes a caller sent into line, that caller's bytes so far; empty
  /// bytes mean the caller hung up. Returns true once done with the caller, who
  /// is then answered and let go.
  using Reader = std::function<bool(QByteArray& line, const QByteArray& bytes)>;

  /// A caller waits this long for the listening program to accept, and for its
  /// answer; it waits only while a second program starts, never while the first
  /// one is idle.
  static constexpr int kConnectTimeoutMs = 2000;
  static constexpr int kAnswerTimeoutMs = 10000;

  /// Returns this user's endpoint: "sonarix-instance" in the runtime directory
  /// ($XDG_RUNTIME_DIR); on Windows a pipe name made of the user's name.
  static QString defaultName();

  /// Makes the endpoint at name, the socket's path (Unix) or the pipe's name
  /// (Windows), as a child of parent.
  static InstanceEndpoint* create(const QString& name, QObject* parent);

  /// Sends bytes to the program listening at the endpoint and waits for its
  /// answer, a line. Returns false when none accepts the connection; one that
  /// accepts but does not answer still counts.
  virtual bool send(const QByteArray& bytes) = 0;

  /// Listens at the endpoint, in place of a socket a killed program left there:
  /// each caller's bytes go to reader, and the caller is given answer once reader
  /// is done with it. Without the endpoint nothing listens.
  virtual void listen(Reader reader, QByteArray answer) = 0;

  /// Whether this object listens at the endpoint.
  virtual bool isListening() const = 0;

 protected:
  using QObject::QObject;
};

}  // namespace sonarix
