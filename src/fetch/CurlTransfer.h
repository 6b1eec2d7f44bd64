#pragma once

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>

#include <curl/curl.h>

#include <map>
#include <string>

#include "HttpSettings.h"
#include "TransferSink.h"

class QObject;
class QTimer;

namespace sonarix {

/// Carries out one run of the HTTP client, a GET and the redirections it follows, in the
/// fetch process: libcurl's multi interface is driven by the Qt event loop, its
/// sockets watched by notifiers and its timers on QTimer, all made children of
/// owner. libcurl's callbacks only record; the sink hears everything before
/// settled(), the last step of every event-loop entry. libcurl must have been
/// set up (curl_global_init()) before the first run.
///
/// The origin of the run's URL is the service's: the hops to it go through the
/// settings' service socket when there is one, and carry the service key when
/// there is one; a hop to any other origin gets neither. A direct TCP hop to a
/// loopback address sends its request only once the kernel's table of sockets
/// says that the server's end of the connection is this user's (serverIsOurs());
/// otherwise the run ends as ForeignPeer at the connection stage.
class CurlTransfer final {
 public:
  CurlTransfer(QObject& owner, const HttpSettings& settings, TransferSink& sink);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  /// Starts a GET of url; a run under way is dropped first, silently. The
  /// ending may come before this returns.
  void start(const QByteArray& url);
  /// Drops the run under way, if any; it reports nothing more.
  void stop();

 private:
  // Tells where a hop stands, which decides what a time-out means. Starting means that
  // no transfer has begun yet (libcurl is being set up).
  enum class Phase { Starting, Resolving, Connecting, Waiting };
  using Ending = FetchEnd::Ending;

  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* transfer, void* socketData);
  static int onCurlTimer(CURLM* multi, long milliseconds, void* transfer);
  static size_t onBody(char* data, size_t size, size_t count, void* transfer);
  static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
  static int onSocketOpened(void* transfer, curl_socket_t socket, curlsocktype purpose);
  static int onConnected(void* transfer, char* remoteIp, char* localIp, int remotePort,
                         int localPort);

  void watch(curl_socket_t socket, int what);
  void arm(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
           bool wanted);
  void unwatch(curl_socket_t socket);

  void act(curl_socket_t socket, int events);
  void collectFinished();
  void hopDone(CURLcode result);
  bool startHop(const QByteArray& url);
  /// Whether url is on the origin of the run's URL.
  bool onService(const QByteArray& url) const;
  void dropTransfer();
  void finish(Ending ending, const QString& why);
  void onWaitExpired();

  QObject& owner_;
  const HttpSettings& settings_;
  TransferSink& sink_;
  CURLM* multi_ = nullptr;  // is made with the first run
  CURL* easy_ = nullptr;
  std::map<curl_socket_t, Notifiers> sockets_;
  QTimer* const curlTimer_;
  QTimer* const waitTimer_;  // runs out at the time-out of the current phase

  int timeOut_ = 0;
  qint64 bodyLimit_ = 0;
  qint64 hopBody_ = 0;  // counts the bytes of the hop's body so far
  int redirects_ = 0;
  std::string serviceOrigin_;  // holds the run's URL's origin; empty when libcurl cannot read one
  bool checkPeer_ = false;     // tells that the hop's server is on a loopback address over TCP
  bool foreignPeer_ = false;   // tells that that server also belongs to another user
  Phase phase_ = Phase::Starting;
  QElapsedTimer sinceActivity_;
  bool freshBody_ = false;  // the hop's first block replaces the previous hop's body
  bool inHead_ = false;     // a head has begun and its blank line has not come yet
  bool headDone_ = false;   // the final head (not a 1xx one) is complete
  QString why_;             // holds the first reason of the run's failure seen, if any
  char curlError_[CURL_ERROR_SIZE] = {};
};

}  // namespace sonarix
