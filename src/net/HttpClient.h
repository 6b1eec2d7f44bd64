#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

#include "HttpSettings.h"

namespace sonarix {

/// Runs one HTTP/1.0 GET at a time, driven by the Qt event loop. get() returns at
/// once; the run then reports through the signals below, in this order:
/// bytesReceived once per block of body as it arrives (redirected answers'
/// bodies included), then exactly one ending: succeeded (status below 299),
/// failed (400 and above), hostNotFound (server or proxy name not found),
/// connectionFailed (no connection, or one to a server of another user that is
/// not used: lastRefusal()), or errorOccurred (any other ending: time-outs,
/// broken transfers, an answer cut inside its head, 299 and 303-399, too many
/// redirects, an oversized body).
///
/// A run is made for the service the program searches: the origin (scheme,
/// host and port) of the URL given to get() is the service's, and what
/// setServiceSocket() and setServiceKey() set applies to it and to none other,
/// the redirections within it included. A direct TCP connection to a loopback
/// address (127.0.0.0/8, ::1) is used only when the socket that accepted it
/// belongs to the user this program runs as: the computer's other users can
/// listen there too, and must not be sent a search.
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
/// prepare() or with the first request and ends at release() or with the
/// client. A fetch process that cannot be started, crashes, is killed or
/// breaks the protocol ends the request under way as a connection that could not
/// be made (errorOccurred at the connection stage); the next request starts a
/// new one.
class HttpClient final : public QObject {
  Q_OBJECT

 public:
  /// Bodies above this size end the run with errorOccurred.
  static constexpr qint64 kDefaultBodyLimit = kHttpDefaultBodyLimit;
  /// The client follows this many redirections in a row before the run ends with
  /// errorOccurred.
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
  /// Whether a run is under way: from get() until the run's ending is emitted or abort()
  /// is called.
  bool isRunning() const;
  /// Whether what requests need is there: the fetch process runs (or is ending).
  bool isLoaded() const;

  /// Returns the fetch program installed with this program: beside the executable, or in
  /// the program's library folder; empty when there is none.
  static QString fetchProgramPath();
  /// Starts the fetch process unless it runs, since a request is likely soon.
  void prepare();
  /// Lets the fetch process go while no request is likely for a while: unless a
  /// request runs, the last answer's body goes and the fetch process is asked to
  /// end without waiting (killed if it has not gone soon after); released tells
  /// when it has gone. The next request or prepare() starts a new one.
  void release();

  /// Returns the body of the last answer, complete once succeeded has fired; it
  /// is emptied (and its memory released) when a run ends with errorOccurred,
  /// and at release().
  const QByteArray& body() const { return body_; }
  /// Returns why the last run ended without success, in libcurl's words (for diagnostics).
  const QString& lastError() const { return lastError_; }

  /// Tells how far a run got before it ended: the name lookup (the server's or the
  /// proxy's), the connection (also when the fetch process cannot be started or
  /// fails: no connection can be made), or the answer, once connected.
  enum class Stage { Lookup, Connection, Answer };
  /// Returns the stage at which the last run ended (the answer before any run).
  Stage lastStage() const { return lastStage_; }

  /// Tells what kept the service from the last run when it was neither the network nor
  /// the answer's content: KeyRefused means the answer was 401 (the service did not take
  /// the key; the run ended with failed); AnotherUsersServer means the server on this
  /// computer's loopback address belongs to another user, and not a byte of the request
  /// was sent (the run ended with connectionFailed).
  enum class Refusal { None, KeyRefused, AnotherUsersServer };
  /// Returns why the last run was refused (none before any run, and for a run that
  /// ended otherwise).
  Refusal lastRefusal() const { return lastRefusal_; }

  /// Sets the Unix socket (a file-system path) through which the requests reach the
  /// service, in place of a TCP connection; the URL, and with it the Host line, stays as
  /// given. Empty means TCP. A run reads it when it starts.
  void setServiceSocket(const QString& path) { settings_.serviceSocket = path; }
  const QString& serviceSocket() const { return settings_.serviceSocket; }
  /// Sets the access key sent to the service as "Authorization: Bearer KEY", and on no
  /// redirection to another origin; empty means none. A run reads it when it starts; it
  /// reaches the fetch process over its pipe only, never through its command
  /// line, its environment or a log. A key that a header cannot carry (bytes
  /// outside the visible ASCII characters) ends each run at the connection
  /// stage.
  void setServiceKey(const QByteArray& key) { settings_.serviceKey = key; }

  /// Returns the proxy host; empty means a direct connection.
  const QString& proxy() const { return settings_.proxy; }
  void setProxy(const QString& host) { settings_.proxy = host; }
  int proxyPort() const { return settings_.proxyPort; }
  void setProxyPort(int port) { settings_.proxyPort = port; }

  /// Returns the milliseconds allowed for the name lookup, the connection and each wait
  /// for the answer.
  int timeout() const { return settings_.timeOut; }
  void setTimeout(int milliseconds) { settings_.timeOut = milliseconds; }

  /// Returns the largest body accepted, in bytes, which a run reads when it starts.
  qint64 bodyLimit() const { return settings_.bodyLimit; }
  void setBodyLimit(qint64 bytes) { settings_.bodyLimit = bytes; }

 Q_SIGNALS:
  void bytesReceived();
  void succeeded();
  void failed();
  void connectionFailed();
  void hostNotFound();
  void errorOccurred();
  /// Tells that the fetch process ended with no request under way, so what requests
  /// need has gone.
  void released();

 private:
  class Engine;

  QByteArray body_;
  QString lastError_;
  Stage lastStage_ = Stage::Answer;
  Refusal lastRefusal_ = Refusal::None;
  HttpSettings settings_;
  bool running_ = false;
  std::unique_ptr<Engine> engine_;
};

}  // namespace sonarix
