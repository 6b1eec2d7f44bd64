#include "HttpClient.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "CurlLibrary.h"
#include "HeapTrim.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <utility>

namespace sonarix {

namespace {

enum class Ending { Success, Failure, ConnectionFailed, InvalidHost, Error };

// Where a hop stands; decides what a time-out means.
// Starting: no transfer begun yet (libcurl being loaded and set up).
enum class Phase { Starting, Resolving, Connecting, Waiting };

HttpClient::Stage stageOf(Phase phase) {
  switch (phase) {
    case Phase::Resolving:
      return HttpClient::Stage::Lookup;
    case Phase::Starting:
    case Phase::Connecting:
      return HttpClient::Stage::Connection;
    case Phase::Waiting:
      break;
  }
  return HttpClient::Stage::Answer;
}

Ending endingOf(CURLcode result, Phase phase) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Ending::InvalidHost;
    case CURLE_COULDNT_CONNECT:
      return Ending::ConnectionFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return phase == Phase::Connecting ? Ending::ConnectionFailed : Ending::Error;
    default:
      return Ending::Error;
  }
}

// What the request line names: the whole URL through a proxy, else its path
// and query. libcurl would fold dot segments and percent-encode bytes above
// 0x7F in the path, and rebuild the URL for a proxy; the request target keeps
// the URL's own bytes.
QByteArray requestTarget(const QByteArray& url, bool throughProxy) {
  const qsizetype scheme = url.indexOf("://");
  const qsizetype authority = scheme < 0 ? 0 : scheme + 3;
  qsizetype fragment = url.indexOf('#', authority);
  if (fragment < 0) fragment = url.size();
  if (throughProxy) return url.left(fragment);
  qsizetype path = authority;
  while (path < fragment && url[path] != '/' && url[path] != '?') ++path;
  QByteArray target = url.mid(path, fragment - path);
  if (!target.startsWith('/')) target.prepend('/');
  return target;
}

int timerInterval(long milliseconds) {
  return int(std::clamp(milliseconds, 0L, long(INT_MAX)));
}

}  // namespace

// The libcurl multi handle, its socket notifiers and timers, and the state of
// the run. libcurl's callbacks only record what happened; the signals go out
// from deliver(), the last step of every event-loop entry point.
class HttpClient::Engine {
 public:
  explicit Engine(HttpClient* q);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void start(const QByteArray& url);
  void stop();

 private:
  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void* socketData);
  static int onCurlTimer(CURLM* multi, long milliseconds, void* engine);
  static size_t onBody(char* data, size_t size, size_t count, void* engine);
  static size_t onHeader(char* data, size_t size, size_t count, void* engine);
  static int onSocketOpened(void* engine, curl_socket_t socket, curlsocktype purpose);
  static int onConnected(void* engine, char* remoteIp, char* localIp, int remotePort,
                         int localPort);

  void watch(curl_socket_t socket, int what);
  void arm(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
           bool wanted);
  void unwatch(curl_socket_t socket);

  void act(curl_socket_t socket, int events);
  void collectFinished();
  void hopDone(CURLcode result);
  bool startHop(const QByteArray& url);
  void dropTransfer();
  void finish(Ending ending, const QString& why);
  void onWaitExpired();
  void deliver();
  void deliverLater();
  void emitEnding(Ending ending);
  void releaseCurl();

  HttpClient* const q_;
  const CurlLibrary* curl_ = nullptr;  // loaded with the first request
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  std::map<curl_socket_t, Notifiers> sockets_;
  QTimer* const curlTimer_;
  QTimer* const waitTimer_;  // TimeOut of the current phase
  QTimer* const releaseTimer_;  // no transfer for idleRelease: libcurl goes

  int timeOut_ = 0;
  qint64 bodyLimit_ = 0;
  int redirects_ = 0;
  Phase phase_ = Phase::Starting;
  QElapsedTimer sinceActivity_;
  bool freshBody_ = false;  // the hop's first block replaces the previous hop's body
  bool inHead_ = false;     // a head has begun and its blank line has not come yet
  bool headDone_ = false;   // the final head (not a 1xx one) is complete
  char error_[CURL_ERROR_SIZE] = {};

  int pendingPackets_ = 0;
  std::optional<Ending> pendingEnding_;
  bool delivering_ = false;
};

HttpClient::Engine::Engine(HttpClient* q)
    : q_(q), curlTimer_(new QTimer(q)), waitTimer_(new QTimer(q)), releaseTimer_(new QTimer(q)) {
  curlTimer_->setSingleShot(true);
  // A coarse timer may fire early; libcurl would then find nothing due and
  // not ask for the timer again.
  curlTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(curlTimer_, &QTimer::timeout, q_, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
  waitTimer_->setSingleShot(true);
  QObject::connect(waitTimer_, &QTimer::timeout, q_, [this] { onWaitExpired(); });
  releaseTimer_->setObjectName(QStringLiteral("curlRelease"));
  releaseTimer_->setSingleShot(true);
  QObject::connect(releaseTimer_, &QTimer::timeout, q_, [this] { releaseCurl(); });
}

HttpClient::Engine::~Engine() {
  dropTransfer();
  if (multi_) curl_->multi_cleanup(multi_);
  if (curl_) releaseCurlLibrary();
  for (auto& [socket, notifiers] : sockets_) {
    delete notifiers.read;
    delete notifiers.write;
  }
}

void HttpClient::Engine::releaseCurl() {
  if (easy_ || !curl_) return;
  if (multi_) curl_->multi_cleanup(std::exchange(multi_, nullptr));
  curl_ = nullptr;
  releaseCurlLibrary();
  // What the run and libcurl took from the heap goes back to the system.
  trimHeap();
}

void HttpClient::Engine::start(const QByteArray& url) {
  stop();
  q_->body_.clear();
  q_->lastError_.clear();
  q_->running_ = true;
  phase_ = Phase::Starting;
  timeOut_ = q_->timeOut_;
  bodyLimit_ = q_->bodyLimit_;
  redirects_ = 0;
  QString whyNoCurl;
  if (!curl_) curl_ = loadCurlLibrary(whyNoCurl);
  if (!multi_ && curl_) {
    multi_ = curl_->multi_init();
    if (multi_ &&
        (curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket) != CURLM_OK ||
         curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) != CURLM_OK ||
         curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::onCurlTimer) != CURLM_OK ||
         curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this) != CURLM_OK)) {
      curl_->multi_cleanup(multi_);
      multi_ = nullptr;
    }
  }
  if (!multi_) {
    finish(Ending::Error, curl_ ? QStringLiteral("libcurl could not be set up") : whyNoCurl);
    deliverLater();
    return;
  }
  if (!startHop(url)) deliverLater();
}

void HttpClient::Engine::stop() {
  dropTransfer();
  pendingPackets_ = 0;
  pendingEnding_.reset();
  q_->running_ = false;
}

bool HttpClient::Engine::startHop(const QByteArray& url) {
  releaseTimer_->stop();
  CURL* easy = curl_->easy_init();
  if (!easy) {
    finish(Ending::Error, QStringLiteral("libcurl could not start a transfer"));
    return false;
  }
  error_[0] = '\0';
  const QByteArray proxy = q_->proxy_.toUtf8();
  const QByteArray target = requestTarget(url, !proxy.isEmpty());
  // The connection backstop stays behind our own per-phase time-outs.
  const long connectBackstop =
      timeOut_ > 0 ? long(std::min<qint64>(qint64(timeOut_) * 2 + 1000, LONG_MAX)) : 0L;

  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_->easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_);
  set(CURLOPT_URL, url.constData());
  set(CURLOPT_REQUEST_TARGET, target.constData());
  set(CURLOPT_PROTOCOLS_STR, "http");
  set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
  set(CURLOPT_HTTP09_ALLOWED, 1L);  // an answer without a status line is all body
  set(CURLOPT_FOLLOWLOCATION, 0L);  // only 300 to 302 are followed, by HopDone
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  // Dropping a transfer in the middle of a name lookup must not wait for it.
  set(CURLOPT_QUICK_EXIT, 1L);
  // Set both explicitly so that http_proxy, no_proxy and the like never apply.
  set(CURLOPT_PROXY, proxy.constData());
  set(CURLOPT_NOPROXY, "");
  if (!proxy.isEmpty()) {
    set(CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    set(CURLOPT_PROXYPORT, long(q_->proxyPort_));
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, connectBackstop);
  set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bodyLimit_));
  set(CURLOPT_WRITEFUNCTION, &Engine::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &Engine::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_SOCKOPTFUNCTION, &Engine::onSocketOpened);
  set(CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
  set(CURLOPT_PREREQFUNCTION, &Engine::onConnected);
  set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  if (rc != CURLE_OK) {
    curl_->easy_cleanup(easy);
    finish(Ending::Error, QString::fromUtf8(curl_->easy_strerror(rc)));
    return false;
  }

  easy_ = easy;
  phase_ = Phase::Resolving;
  freshBody_ = true;
  inHead_ = false;
  headDone_ = false;
  sinceActivity_.start();
  if (timeOut_ > 0) waitTimer_->start(timeOut_);
  // Adding the handle arms the curl timer; the transfer starts from the event loop.
  const CURLMcode added = curl_->multi_add_handle(multi_, easy);
  if (added != CURLM_OK) {
    easy_ = nullptr;
    waitTimer_->stop();
    curl_->easy_cleanup(easy);
    finish(Ending::Error, QString::fromUtf8(curl_->multi_strerror(added)));
    return false;
  }
  return true;
}

void HttpClient::Engine::dropTransfer() {
  waitTimer_->stop();
  if (curl_ && q_->idleRelease_ >= 0) releaseTimer_->start(q_->idleRelease_);
  if (!easy_) return;
  CURL* easy = std::exchange(easy_, nullptr);
  // Removing the handle closes its connection, which removes its notifiers
  // through OnSocket and disarms the curl timer through OnCurlTimer.
  const CURLMcode removed = curl_->multi_remove_handle(multi_, easy);
  if (removed != CURLM_OK && q_->lastError_.isEmpty())
    q_->lastError_ = QString::fromUtf8(curl_->multi_strerror(removed));
  curl_->easy_cleanup(easy);  // also detaches the handle if the removal failed
}

void HttpClient::Engine::finish(Ending ending, const QString& why) {
  dropTransfer();
  // The last hop's answer had no body, or a broken one that is of no use.
  if (freshBody_ || ending == Ending::Error) q_->body_.clear();
  freshBody_ = false;
  if (ending != Ending::Success && q_->lastError_.isEmpty()) q_->lastError_ = why;
  q_->lastStage_ = stageOf(phase_);
  pendingEnding_ = ending;
}

// --- libcurl callbacks: they record, never emit ---

int HttpClient::Engine::onSocket(CURL*, curl_socket_t socket, int what, void* engine, void*) {
  auto* self = static_cast<Engine*>(engine);
  if (what == CURL_POLL_REMOVE)
    self->unwatch(socket);
  else
    self->watch(socket, what);
  return 0;
}

int HttpClient::Engine::onCurlTimer(CURLM*, long milliseconds, void* engine) {
  auto* self = static_cast<Engine*>(engine);
  // Never call libcurl from here: the timer's own slot does the work.
  if (milliseconds < 0)
    self->curlTimer_->stop();
  else
    self->curlTimer_->start(timerInterval(milliseconds));
  return 0;
}

size_t HttpClient::Engine::onBody(char* data, size_t size, size_t count, void* engine) {
  auto* self = static_cast<Engine*>(engine);
  const size_t length = size * count;
  if (length == 0) return 0;
  QByteArray& body = self->q_->body_;
  if (self->freshBody_) {
    body.clear();
    self->freshBody_ = false;
    // One allocation for the whole body when its length is known (and allowed).
    curl_off_t announced = -1;
    if (self->curl_->easy_getinfo(self->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0 && announced <= self->bodyLimit_)
      body.reserve(qsizetype(announced));
  }
  const qint64 needed = qint64(body.size()) + qint64(length);
  if (needed > self->bodyLimit_) {
    self->q_->lastError_ = QStringLiteral("The body is larger than %1 bytes").arg(self->bodyLimit_);
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  // Doubling, but never past the limit: QByteArray's own growth would give a
  // body near the limit a buffer of twice the limit, and touch all of it.
  if (needed > qint64(body.capacity())) {
    const qint64 doubled = std::max(needed, qint64(body.capacity()) * 2);
    body.reserve(qsizetype(std::min(doubled, self->bodyLimit_)));
  }
  body.append(data, qsizetype(length));
  ++self->pendingPackets_;
  return length;
}

size_t HttpClient::Engine::onHeader(char* data, size_t size, size_t count, void* engine) {
  auto* self = static_cast<Engine*>(engine);
  const size_t length = size * count;
  if (self->headDone_) return length;  // the trailer lines of a chunked body
  const bool blank = (length == 2 && data[0] == '\r' && data[1] == '\n') ||
                     (length == 1 && data[0] == '\n');
  self->inHead_ = !blank;
  long status = 0;
  if (blank && self->curl_->easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
      (status < 100 || status > 199))
    self->headDone_ = true;
  return length;
}

int HttpClient::Engine::onSocketOpened(void* engine, curl_socket_t, curlsocktype) {
  auto* self = static_cast<Engine*>(engine);
  if (self->phase_ == Phase::Resolving) {
    self->phase_ = Phase::Connecting;
    self->sinceActivity_.start();
  }
  return CURL_SOCKOPT_OK;
}

int HttpClient::Engine::onConnected(void* engine, char*, char*, int, int) {
  auto* self = static_cast<Engine*>(engine);
  self->phase_ = Phase::Waiting;
  self->sinceActivity_.start();
  return CURL_PREREQFUNC_OK;
}

// --- socket notifiers ---

void HttpClient::Engine::watch(curl_socket_t socket, int what) {
  Notifiers& notifiers = sockets_[socket];
  arm(notifiers.read, socket, QSocketNotifier::Read,
      what == CURL_POLL_IN || what == CURL_POLL_INOUT);
  arm(notifiers.write, socket, QSocketNotifier::Write,
      what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void HttpClient::Engine::arm(QSocketNotifier*& notifier, curl_socket_t socket,
                             QSocketNotifier::Type type, bool wanted) {
  if (!wanted) {
    if (notifier) notifier->setEnabled(false);
    return;
  }
  if (notifier) {
    notifier->setEnabled(true);
    return;
  }
  notifier = new QSocketNotifier(qintptr(socket), type, q_);
  const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
  QObject::connect(notifier, &QSocketNotifier::activated, q_,
                   [this, socket, events] { act(socket, events); });
}

void HttpClient::Engine::unwatch(curl_socket_t socket) {
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  const Notifiers notifiers = found->second;
  sockets_.erase(found);
  // libcurl reports the removal before it closes the socket, so the notifiers
  // go while the descriptor is still valid. QSocketNotifier allows deletion
  // from inside its own activated() signal.
  delete notifiers.read;
  delete notifiers.write;
}

// --- event-loop entry points ---

void HttpClient::Engine::act(curl_socket_t socket, int events) {
  if (!multi_) return;
  if (phase_ == Phase::Waiting && (events & CURL_CSELECT_IN)) sinceActivity_.start();
  int running = 0;
  const CURLMcode rc = curl_->multi_socket_action(multi_, socket, events, &running);
  if (rc != CURLM_OK) {
    if (easy_) finish(Ending::Error, QString::fromUtf8(curl_->multi_strerror(rc)));
  } else {
    collectFinished();
  }
  if (socket == CURL_SOCKET_TIMEOUT && easy_ && !curlTimer_->isActive()) {
    // libcurl asks for the timer only when its deadline changes; if ours fired
    // a little before that deadline, ask for the rest.
    long milliseconds = -1;
    if (curl_->multi_timeout(multi_, &milliseconds) == CURLM_OK && milliseconds >= 0)
      curlTimer_->start(timerInterval(milliseconds));
  }
  deliver();  // may destroy the client: nothing after this
}

void HttpClient::Engine::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_->multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      const CURLcode result = message->data.result;  // the message dies with the handle
      hopDone(result);
    }
  }
}

void HttpClient::Engine::hopDone(CURLcode result) {
  long status = 0;
  char* location = nullptr;
  if (curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (curl_->easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK) location = nullptr;
  const QByteArray next(location ? location : "");
  const QString why = QString::fromUtf8(error_[0] ? error_ : curl_->easy_strerror(result));
  const Phase phase = phase_;

  if (result != CURLE_OK) {
    finish(endingOf(result, phase), why);
    return;
  }
  // libcurl takes a connection closed inside the head (or a header line that
  // starts with a NUL byte) for the end of a complete answer.
  if (inHead_) {
    finish(Ending::Error, QStringLiteral("The answer ended inside its head"));
    return;
  }
  if (status >= 300 && status <= 302) {
    if (next.isEmpty()) {
      finish(Ending::Error, QStringLiteral("Redirection without a Location"));
    } else if (redirects_ >= kMaxRedirects) {
      finish(Ending::Error, QStringLiteral("More than %1 redirections").arg(kMaxRedirects));
    } else {
      ++redirects_;
      dropTransfer();
      startHop(next);
    }
    return;
  }
  if (status < 299)
    finish(Ending::Success, QString());
  else if (status >= 400)
    finish(Ending::Failure, QStringLiteral("HTTP status %1").arg(status));
  else
    finish(Ending::Error, QStringLiteral("HTTP status %1").arg(status));
}

void HttpClient::Engine::onWaitExpired() {
  if (!easy_) return;
  const qint64 idle = sinceActivity_.elapsed();
  if (idle < timeOut_) {
    waitTimer_->start(int(timeOut_ - idle));
    return;
  }
  switch (phase_) {
    case Phase::Starting:  // never: the wait runs with a transfer only
    case Phase::Resolving:
      finish(Ending::Error, QStringLiteral("Name lookup timed out"));
      break;
    case Phase::Connecting:
      finish(Ending::ConnectionFailed, QStringLiteral("Connection timed out"));
      break;
    case Phase::Waiting:
      finish(Ending::Error, QStringLiteral("No answer within the time-out"));
      break;
  }
  deliver();  // may destroy the client: nothing after this
}

// --- signals ---

void HttpClient::Engine::deliver() {
  if (delivering_) return;  // the delivery under way picks the rest up
  delivering_ = true;
  const QPointer<HttpClient> alive(q_);
  for (;;) {
    if (pendingPackets_ > 0) {
      --pendingPackets_;
      Q_EMIT q_->bytesReceived();
    } else if (pendingEnding_) {
      const Ending ending = *pendingEnding_;
      pendingEnding_.reset();
      q_->running_ = false;
      emitEnding(ending);
    } else {
      break;
    }
    if (!alive) return;  // a handler destroyed the client
  }
  delivering_ = false;
}

void HttpClient::Engine::deliverLater() {
  QMetaObject::invokeMethod(q_, [this] { deliver(); }, Qt::QueuedConnection);
}

void HttpClient::Engine::emitEnding(Ending ending) {
  switch (ending) {
    case Ending::Success:
      Q_EMIT q_->succeeded();
      break;
    case Ending::Failure:
      Q_EMIT q_->failed();
      break;
    case Ending::ConnectionFailed:
      Q_EMIT q_->connectionFailed();
      break;
    case Ending::InvalidHost:
      Q_EMIT q_->hostNotFound();
      break;
    case Ending::Error:
      Q_EMIT q_->errorOccurred();
      break;
  }
}

// --- HttpClient ---

HttpClient::HttpClient(QObject* parent)
    : QObject(parent), engine_(std::make_unique<Engine>(this)) {}

HttpClient::~HttpClient() { engine_.reset(); }

void HttpClient::get(const QByteArray& url) { engine_->start(url); }
void HttpClient::abort() { engine_->stop(); }
bool HttpClient::isRunning() const { return running_; }

}  // namespace sonarix
