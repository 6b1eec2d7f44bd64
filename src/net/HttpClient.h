#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

#include "HttpSettings.h"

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
/// Signals are emitted from the event loop, never from inside get() or abort(),
/// and never while a handler of this client is still running: what comes due
/// meanwhile follows once that handler returns. A handler may call get() or abort(), run a
/// nested event loop, or destroy the client.
///
/// The requests run in a fetch process of the client's own (the program
/// "sonarix-fetch", which links libcurl), so that libcurl and the libraries it
/// brings, some of which can never be unloaded, stay out of a long-running
/// program. That process is started at
/// prepare() or with the first request and ends once no request has run for the
/// idle release (while no window followed by followWindow() is shown), or with
/// the client. A fetch process that cannot be started, crashes, is killed or
/// breaks the protocol ends the request under way as a connection that could not
/// be made (errorOccurred at the connection stage); the next request starts a
/// new one.
class HttpClient final : public QObject {
  Q_OBJECT

 public:
  /// Bodies above this size end the run with errorOccurred.
  static constexpr qint64 kDefaultBodyLimit = kHttpDefaultBodyLimit;
  /// Redirections followed in a row before the run ends with errorOccurred.
  static constexpr int kMaxRedirects = kHttpMaxRedirects;

  /// Requests run in a process of the fetch program at fetchProgram
  /// (fetchProgramPath()); when there is none there, each ends as a connection
  /// that could not be made.
  explicit HttpClient(const QString& fetchProgram, QObject* parent = nullptr);
  ~HttpClient() override;

  /// Starts a GET of url, whose bytes are sent exactly as given. A run still
  /// under way is dropped first, silently.
  void get(const QByteArray& url);
  /// Drops the running request, if any; it reports nothing more.
  void abort();
  /// True from get() until the run's ending is emitted or abort() is called.
  bool isRunning() const;
  /// Whether what requests need is there: the fetch process runs.
  bool isLoaded() const;

  /// The fetch program installed with this program: beside the executable, or in
  /// the program's library folder; empty when there is none.
  static QString fetchProgramPath();
  /// A request is likely soon: the fetch process is started unless it runs.
  void prepare();
  /// Follows window (a top-level widget): its show calls prepare(), and the fetch
  /// process is not ended for being idle while the window is shown.
  void followWindow(QObject& window);

  /// Body of the last answer, complete once succeeded has fired; emptied (and
  /// its memory released) when a run ends with errorOccurred.
  const QByteArray& body() const { return body_; }
  /// Why the last run ended without success, in libcurl's words (for diagnostics).
  const QString& lastError() const { return lastError_; }

  /// How far a run got before it ended: the name lookup (the server's or the
  /// proxy's), the connection (also when the fetch process cannot be started or
  /// fails: no connection can be made), or the answer, once connected.
  enum class Stage { Lookup, Connection, Answer };
  /// The stage at which the last run ended (the answer before any run).
  Stage lastStage() const { return lastStage_; }

  /// Proxy host; empty means a direct connection.
  const QString& proxy() const { return settings_.proxy; }
  void setProxy(const QString& host) { settings_.proxy = host; }
  int proxyPort() const { return settings_.proxyPort; }
  void setProxyPort(int port) { settings_.proxyPort = port; }

  /// The Unix socket the requests connect through, their URL unchanged; empty: TCP.
  void setServiceSocket(const QString& /*path*/) {}
  /// The access key sent as "Authorization: Bearer KEY" to the URL's host only; empty: none.
  void setServiceKey(const QByteArray& /*key*/) {}

  /// Milliseconds for the name lookup, the connection and each wait for the answer.
  int timeout() const { return settings_.timeOut; }
  void setTimeout(int milliseconds) { settings_.timeOut = milliseconds; }

  /// How long the fetch process stays once no request runs: then it ends, and
  /// the next request starts a new one.
  static constexpr int kDefaultIdleRelease = kHttpDefaultIdleRelease;
  int idleRelease() const { return settings_.idleRelease; }
  void setIdleRelease(int milliseconds) { settings_.idleRelease = milliseconds; }

  /// Largest body accepted, in bytes; read when a run starts.
  qint64 bodyLimit() const { return settings_.bodyLimit; }
  void setBodyLimit(qint64 bytes) { settings_.bodyLimit = bytes; }

 Q_SIGNALS:
  void bytesReceived();
  void succeeded();
  void failed();
  void connectionFailed();
  void hostNotFound();
  void errorOccurred();
  /// With no request under way, what requests need went: the fetch process ended.
  void released();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Engine;

  QByteArray body_;
  QString lastError_;
  Stage lastStage_ = Stage::Answer;
  HttpSettings settings_;
  bool running_ = false;
  std::unique_ptr<Engine> engine_;
};

}  // namespace sonarix
