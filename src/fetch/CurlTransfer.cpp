#include "CurlTransfer.h"

#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include "BearerKey.h"
#include "LoopbackPeer.h"

namespace sonarix {

namespace {

using Ending = FetchEnd::Ending;

Ending endingOf(CURLcode result, bool connecting) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Ending::HostNotFound;
    case CURLE_COULDNT_CONNECT:
      return Ending::ConnectionFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return connecting ? Ending::ConnectionFailed : Ending::Error;
    default:
      return Ending::Error;
  }
}

// Returns what the request line names: the whole URL through a proxy, else its path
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

std::string lowerCase(const char* text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// Returns the origin of url as libcurl reads it for the transfer: scheme, host and port
// (the scheme's own when none is given), in lower case; empty when libcurl
// cannot read url.
std::string originOf(const QByteArray& url) {
  CURLU* parts = curl_url();
  if (parts == nullptr) return {};
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.constData(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origin = lowerCase(scheme) + "://" + lowerCase(host) + ':' + port;
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parts);
  return origin;
}

}  // namespace

CurlTransfer::CurlTransfer(QObject& owner, const HttpSettings& settings, TransferSink& sink)
    : owner_(owner),
      settings_(settings),
      sink_(sink),
      curlTimer_(new QTimer(&owner)),
      waitTimer_(new QTimer(&owner)) {
  curlTimer_->setSingleShot(true);
  // A coarse timer may fire early; libcurl would then find nothing due and
  // not ask for the timer again.
  curlTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(curlTimer_, &QTimer::timeout, &owner_, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
  waitTimer_->setSingleShot(true);
  QObject::connect(waitTimer_, &QTimer::timeout, &owner_, [this] { onWaitExpired(); });
}

CurlTransfer::~CurlTransfer() {
  dropTransfer();
  if (multi_) curl_multi_cleanup(multi_);
  for (auto& [socket, notifiers] : sockets_) {
    delete notifiers.read;
    delete notifiers.write;
  }
}

void CurlTransfer::start(const QByteArray& url) {
  stop();
  phase_ = Phase::Starting;
  timeOut_ = settings_.timeOut;
  bodyLimit_ = settings_.bodyLimit;
  redirects_ = 0;
  freshBody_ = false;
  why_.clear();
  serviceOrigin_ = originOf(url);
  if (!multi_) {
    multi_ = curl_multi_init();
    if (multi_ &&
        (curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::onSocket) != CURLM_OK ||
         curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) != CURLM_OK ||
         curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransfer::onCurlTimer) !=
             CURLM_OK ||
         curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this) != CURLM_OK)) {
      curl_multi_cleanup(multi_);
      multi_ = nullptr;
    }
  }
  if (!multi_) {
    finish(Ending::Error, QStringLiteral("libcurl could not be set up"));
    return;
  }
  const QByteArray& key = settings_.serviceKey;
  if (!key.isEmpty() && !isBearerKey(std::string_view(key.constData(), std::size_t(key.size())))) {
    finish(Ending::Error,
           QStringLiteral("The access key holds characters that a header cannot carry"));
    return;
  }
  startHop(url);
}

void CurlTransfer::stop() {
  dropTransfer();
}

bool CurlTransfer::startHop(const QByteArray& url) {
  CURL* easy = curl_easy_init();
  if (!easy) {
    finish(Ending::Error, QStringLiteral("libcurl could not start a transfer"));
    return false;
  }
  curlError_[0] = '\0';
  // The service's own hops take its socket and its key; the socket stands in
  // for the proxy too.
  const bool service = onService(url);
  const QByteArray socket = service ? QFile::encodeName(settings_.serviceSocket) : QByteArray();
  const QByteArray key = service ? settings_.serviceKey : QByteArray();
  const QByteArray proxy = socket.isEmpty() ? settings_.proxy.toUtf8() : QByteArray();
  const QByteArray target = requestTarget(url, !proxy.isEmpty());
  // The connection backstop stays behind our own per-phase time-outs.
  const long connectBackstop =
      timeOut_ > 0 ? long(std::min<qint64>(qint64(timeOut_) * 2 + 1000, LONG_MAX)) : 0L;

  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, curlError_);
  set(CURLOPT_URL, url.constData());
  set(CURLOPT_REQUEST_TARGET, target.constData());
  set(CURLOPT_PROTOCOLS_STR, "http");
  set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
  set(CURLOPT_HTTP09_ALLOWED, 1L);  // an answer without a status line is all body
  set(CURLOPT_FOLLOWLOCATION, 0L);  // hopDone() follows 300 to 302 itself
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
    set(CURLOPT_PROXYPORT, long(settings_.proxyPort));
  }
  if (!socket.isEmpty()) set(CURLOPT_UNIX_SOCKET_PATH, socket.constData());
  // libcurl copies the key; it sends it with this hop only, which is the service's.
  if (!key.isEmpty()) {
    set(CURLOPT_HTTPAUTH, long(CURLAUTH_BEARER));
    set(CURLOPT_XOAUTH2_BEARER, key.constData());
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, connectBackstop);
  set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bodyLimit_));
  set(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::onSocketOpened);
  set(CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
  set(CURLOPT_PREREQFUNCTION, &CurlTransfer::onConnected);
  set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  if (rc != CURLE_OK) {
    curl_easy_cleanup(easy);
    finish(Ending::Error, QString::fromUtf8(curl_easy_strerror(rc)));
    return false;
  }

  easy_ = easy;
  checkPeer_ = socket.isEmpty() && proxy.isEmpty();
  foreignPeer_ = false;
  phase_ = Phase::Resolving;
  freshBody_ = true;
  hopBody_ = 0;
  inHead_ = false;
  headDone_ = false;
  sinceActivity_.start();
  if (timeOut_ > 0) waitTimer_->start(timeOut_);
  // Adding the handle arms the curl timer; the transfer starts from the event loop.
  const CURLMcode added = curl_multi_add_handle(multi_, easy);
  if (added != CURLM_OK) {
    easy_ = nullptr;
    waitTimer_->stop();
    curl_easy_cleanup(easy);
    finish(Ending::Error, QString::fromUtf8(curl_multi_strerror(added)));
    return false;
  }
  return true;
}

bool CurlTransfer::onService(const QByteArray& url) const {
  return !serviceOrigin_.empty() && originOf(url) == serviceOrigin_;
}

void CurlTransfer::dropTransfer() {
  waitTimer_->stop();
  if (!easy_) return;
  CURL* easy = std::exchange(easy_, nullptr);
  // Removing the handle closes its connection, which removes its notifiers
  // through onSocket() and disarms the curl timer through onCurlTimer().
  const CURLMcode removed = curl_multi_remove_handle(multi_, easy);
  if (removed != CURLM_OK && why_.isEmpty()) why_ = QString::fromUtf8(curl_multi_strerror(removed));
  curl_easy_cleanup(easy);  // also detaches the handle if the removal failed
}

void CurlTransfer::finish(Ending ending, const QString& why) {
  dropTransfer();
  FetchEnd end;
  end.ending = ending;
  switch (phase_) {
    case Phase::Resolving:
      end.stage = FetchEnd::Stage::Lookup;
      break;
    case Phase::Starting:
    case Phase::Connecting:
      end.stage = FetchEnd::Stage::Connection;
      break;
    case Phase::Waiting:
      end.stage = FetchEnd::Stage::Answer;
      break;
  }
  // The last hop's answer had no body: what the body holds is of no use.
  end.bodyStale = freshBody_;
  freshBody_ = false;
  if (ending != Ending::Success) end.why = (why_.isEmpty() ? why : why_).toStdString();
  sink_.ended(end);
}

// The libcurl callbacks follow: they record, never emit.

int CurlTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* transfer, void*) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  if (what == CURL_POLL_REMOVE)
    self->unwatch(socket);
  else
    self->watch(socket, what);
  return 0;
}

int CurlTransfer::onCurlTimer(CURLM*, long milliseconds, void* transfer) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  // Never call libcurl from here: the timer's own slot does the work.
  if (milliseconds < 0)
    self->curlTimer_->stop();
  else
    self->curlTimer_->start(timerInterval(milliseconds));
  return 0;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* transfer) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  const size_t length = size * count;
  if (length == 0) return 0;
  if (self->freshBody_) {
    self->freshBody_ = false;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(self->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
      announced = -1;
    self->sink_.bodyBegins(qint64(announced));
  }
  if (self->hopBody_ + qint64(length) > self->bodyLimit_) {
    self->why_ = QStringLiteral("The body is larger than %1 bytes").arg(self->bodyLimit_);
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  self->hopBody_ += qint64(length);
  self->sink_.bodyBlock(data, qsizetype(length));
  return length;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* transfer) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  const size_t length = size * count;
  if (self->headDone_) return length;  // skips the trailer lines of a chunked body
  const bool blank =
      (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
  self->inHead_ = !blank;
  long status = 0;
  if (blank && curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
      (status < 100 || status > 199))
    self->headDone_ = true;
  return length;
}

int CurlTransfer::onSocketOpened(void* transfer, curl_socket_t, curlsocktype) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  if (self->phase_ == Phase::Resolving) {
    self->phase_ = Phase::Connecting;
    self->sinceActivity_.start();
  }
  return CURL_SOCKOPT_OK;
}

int CurlTransfer::onConnected(void* transfer, char* remoteIp, char* localIp, int remotePort,
                              int localPort) {
  auto* self = static_cast<CurlTransfer*>(transfer);
  // libcurl calls this once the connection stands and before a byte of the request goes.
  if (self->checkPeer_ && remoteIp != nullptr && localIp != nullptr &&
      isLoopbackAddress(remoteIp) && !serverIsOurs({localIp, localPort}, {remoteIp, remotePort})) {
    self->foreignPeer_ = true;
    self->why_ =
        QStringLiteral("The server at %1 port %2 belongs to another user: the request was not sent")
            .arg(QString::fromLatin1(remoteIp))
            .arg(remotePort);
    return CURL_PREREQFUNC_ABORT;
  }
  self->phase_ = Phase::Waiting;
  self->sinceActivity_.start();
  return CURL_PREREQFUNC_OK;
}

// The socket notifiers follow.

void CurlTransfer::watch(curl_socket_t socket, int what) {
  Notifiers& notifiers = sockets_[socket];
  arm(notifiers.read, socket, QSocketNotifier::Read,
      what == CURL_POLL_IN || what == CURL_POLL_INOUT);
  arm(notifiers.write, socket, QSocketNotifier::Write,
      what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlTransfer::arm(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                       bool wanted) {
  if (!wanted) {
    if (notifier) notifier->setEnabled(false);
    return;
  }
  if (notifier) {
    notifier->setEnabled(true);
    return;
  }
  notifier = new QSocketNotifier(qintptr(socket), type, &owner_);
  const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
  QObject::connect(notifier, &QSocketNotifier::activated, &owner_,
                   [this, socket, events] { act(socket, events); });
}

void CurlTransfer::unwatch(curl_socket_t socket) {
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

// The event-loop entry points follow.

void CurlTransfer::act(curl_socket_t socket, int events) {
  if (!multi_) return;
  if (phase_ == Phase::Waiting && (events & CURL_CSELECT_IN)) sinceActivity_.start();
  int running = 0;
  const CURLMcode rc = curl_multi_socket_action(multi_, socket, events, &running);
  if (rc != CURLM_OK) {
    if (easy_) finish(Ending::Error, QString::fromUtf8(curl_multi_strerror(rc)));
  } else {
    collectFinished();
  }
  if (socket == CURL_SOCKET_TIMEOUT && easy_ && !curlTimer_->isActive()) {
    // libcurl asks for the timer only when its deadline changes; if ours fired
    // a little before that deadline, ask for the rest.
    long milliseconds = -1;
    if (curl_multi_timeout(multi_, &milliseconds) == CURLM_OK && milliseconds >= 0)
      curlTimer_->start(timerInterval(milliseconds));
  }
  sink_.settled();  // may destroy the transfer, so nothing comes after it
}

void CurlTransfer::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      const CURLcode result = message->data.result;  // the message dies with the handle
      hopDone(result);
    }
  }
}

void CurlTransfer::hopDone(CURLcode result) {
  long status = 0;
  char* location = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK) location = nullptr;
  const QByteArray next(location ? location : "");
  const QString why = QString::fromUtf8(curlError_[0] ? curlError_ : curl_easy_strerror(result));
  const Phase phase = phase_;

  if (foreignPeer_) {
    finish(Ending::ForeignPeer, why);
    return;
  }
  if (result != CURLE_OK) {
    finish(endingOf(result, phase == Phase::Connecting), why);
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
    } else if (redirects_ >= kHttpMaxRedirects) {
      finish(Ending::Error, QStringLiteral("More than %1 redirections").arg(kHttpMaxRedirects));
    } else {
      ++redirects_;
      dropTransfer();
      startHop(next);
    }
    return;
  }
  if (status < 299)
    finish(Ending::Success, QString());
  else if (status == 401)
    finish(Ending::Unauthorized, QStringLiteral("HTTP status 401"));
  else if (status >= 400)
    finish(Ending::Failure, QStringLiteral("HTTP status %1").arg(status));
  else
    finish(Ending::Error, QStringLiteral("HTTP status %1").arg(status));
}

void CurlTransfer::onWaitExpired() {
  if (!easy_) return;
  const qint64 idle = sinceActivity_.elapsed();
  if (idle < timeOut_) {
    waitTimer_->start(int(timeOut_ - idle));
    sink_.stillWaiting();
    return;
  }
  switch (phase_) {
    case Phase::Starting:  // cannot happen: the wait runs with a transfer only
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
  sink_.settled();  // may destroy the transfer, so nothing comes after it
}

}  // namespace sonarix
