#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace sonarix {

/// One HTTP/1.0 GET at a time, driven by the Qt event loop. get() returns at
/// once; the run then reports through the signals below, in this order:
/// bytesReceived once per block of body as it arrives (redirected answers'
/// bodies included), then exactly one ending: succeeded (status below 299),
/// failed (400 and above), hostNotFound (server or proxy name not found),
/// connectionFailed (no connection), or errorOccurred (any other ending: time-outs,
/// broken transfers, an answer cut inside its head, 299 and 303-399, too many
/// redirects, an oversized body).
///
/// Signals are emitted from the event loop, never from inside libcurl, and never
/// while a handler of this client is still running: what comes due meanwhile
/// follows once that handler returns. A handler may call get() or abort(), run a
/// nested event loop, or destroy the client.
class HttpClient final : public QObject {
  Q_OBJECT

 public:
  /// Bodies above this size end the run with errorOccurred.
  static constexpr qint64 kDefaultBodyLimit = qint64(256) * 1024 * 1024;
  /// Redirections followed in a row before the run ends with errorOccurred.
  static constexpr int kMaxRedirects = 10;

  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  /// Starts a GET of url, whose bytes are sent exactly as given. A run still
  /// under way is dropped first, silently.
  void get(const QByteArray& url);
  /// Drops the running request, if any; it reports nothing more.
  void abort();
  /// True from get() until the run's ending is emitted or abort() is called.
  bool isRunning() const;

  /// Body of the last answer, complete once succeeded has fired; emptied (and
  /// its memory released) when a run ends with errorOccurred.
  const QByteArray& body() const { return body_; }
  /// Why the last run ended without success, in libcurl's words (for diagnostics).
  const QString& lastError() const { return lastError_; }

  /// How far a run got before it ended: the name lookup (the server's or the
  /// proxy's), the connection (also when libcurl cannot be loaded or set up:
  /// no connection can be made), or the answer, once connected.
  enum class Stage { Lookup, Connection, Answer };
  /// The stage at which the last run ended (the answer before any run).
  Stage lastStage() const { return lastStage_; }

  /// Proxy host; empty means a direct connection.
  const QString& proxy() const { return proxy_; }
  void setProxy(const QString& host) { proxy_ = host; }
  int proxyPort() const { return proxyPort_; }
  void setProxyPort(int port) { proxyPort_ = port; }

  /// Milliseconds for the name lookup, the connection and each wait for the answer.
  int timeout() const { return timeOut_; }
  void setTimeout(int milliseconds) { timeOut_ = milliseconds; }

  /// How long libcurl stays loaded once no request runs: then it is unloaded,
  /// with the libraries it brought, and the heap the run used is given back
  /// to the system; the next request loads it again.
  static constexpr int kDefaultIdleRelease = 30000;
  int idleRelease() const { return idleRelease_; }
  void setIdleRelease(int milliseconds) { idleRelease_ = milliseconds; }

  /// Largest body accepted, in bytes; read when a run starts.
  qint64 bodyLimit() const { return bodyLimit_; }
  void setBodyLimit(qint64 bytes) { bodyLimit_ = bytes; }

 Q_SIGNALS:
  void bytesReceived();
  void succeeded();
  void failed();
  void connectionFailed();
  void hostNotFound();
  void errorOccurred();

 private:
  class Engine;

  QByteArray body_;
  QString lastError_;
  Stage lastStage_ = Stage::Answer;
  QString proxy_;
  int proxyPort_ = 0;
  int timeOut_ = 60000;
  qint64 bodyLimit_ = kDefaultBodyLimit;
  int idleRelease_ = kDefaultIdleRelease;
  bool running_ = false;
  std::unique_ptr<Engine> engine_;
};

}  // namespace sonarix
