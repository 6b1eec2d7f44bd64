#include "HttpClient.h"

#include <QMetaObject>
#include <QPointer>

#include "FetchProcess.h"
#include "HelperProgram.h"

#include <algorithm>
#include <optional>

namespace sonarix {

namespace {

const QString kFetchProgramName = QStringLiteral("sonarix-fetch");

HttpClient::Stage stageOf(FetchEnd::Stage stage) {
  switch (stage) {
    case FetchEnd::Stage::Lookup:
      return HttpClient::Stage::Lookup;
    case FetchEnd::Stage::Connection:
      return HttpClient::Stage::Connection;
    case FetchEnd::Stage::Answer:
      break;
  }
  return HttpClient::Stage::Answer;
}

HttpClient::Refusal refusalOf(FetchEnd::Ending ending) {
  switch (ending) {
    case FetchEnd::Ending::Unauthorized:
      return HttpClient::Refusal::KeyRefused;
    case FetchEnd::Ending::ForeignPeer:
      return HttpClient::Refusal::AnotherUsersServer;
    default:
      return HttpClient::Refusal::None;
  }
}

}  // namespace

// Keeps the state of the run as the fetch process tells it, and sends the signals: they
// go out from deliver(), after the process's event-loop entry (or the get() that ended
// at once) is done.
class HttpClient::Engine final : public TransferSink {
 public:
  Engine(HttpClient* q, const QString& fetchProgram)
      : q_(q), transfer_(fetchProgram, q->settings_, *this) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  FetchProcess& transfer() { return transfer_; }

  void start(const QByteArray& url);
  void stop();

  void bodyBegins(qint64 announced) override;
  void bodyBlock(const char* data, qsizetype size) override;
  void ended(const FetchEnd& end) override;
  void settled() override { deliver(); }
  void released() override { Q_EMIT q_->released(); }

 private:
  void deliver();
  void deliverLater();
  void emitEnding(FetchEnd::Ending ending);

  HttpClient* const q_;
  FetchProcess transfer_;
  qint64 bodyLimit_ = 0;
  int pendingPackets_ = 0;
  std::optional<FetchEnd::Ending> pendingEnding_;
  bool delivering_ = false;
};

void HttpClient::Engine::start(const QByteArray& url) {
  stop();
  q_->body_.clear();
  q_->lastError_.clear();
  q_->lastRefusal_ = Refusal::None;
  q_->running_ = true;
  bodyLimit_ = q_->settings_.bodyLimit;
  transfer_.start(url);
  if (pendingEnding_) deliverLater();  // the run ended at once: the event loop tells it
}

void HttpClient::Engine::stop() {
  transfer_.stop();
  pendingPackets_ = 0;
  pendingEnding_.reset();
  q_->running_ = false;
}

void HttpClient::Engine::bodyBegins(qint64 announced) {
  QByteArray& body = q_->body_;
  body.clear();
  // Allocates once for the whole body when its length is known (and allowed).
  if (announced > 0 && announced <= bodyLimit_) body.reserve(qsizetype(announced));
}

void HttpClient::Engine::bodyBlock(const char* data, qsizetype size) {
  QByteArray& body = q_->body_;
  const qint64 needed = qint64(body.size()) + qint64(size);
  if (needed > bodyLimit_) return;  // the transfer ends such a run; nothing of it is kept
  // Doubles the buffer, but never past the limit: QByteArray's own growth would give a
  // body near the limit a buffer of twice the limit, and touch all of it.
  if (needed > qint64(body.capacity())) {
    const qint64 doubled = std::max(needed, qint64(body.capacity()) * 2);
    body.reserve(qsizetype(std::min(doubled, bodyLimit_)));
  }
  body.append(data, size);
  ++pendingPackets_;
}

void HttpClient::Engine::ended(const FetchEnd& end) {
  // The last hop's answer had no body, or a broken one that is of no use.
  if (end.bodyStale || end.ending == FetchEnd::Ending::Error) q_->body_.clear();
  if (end.ending != FetchEnd::Ending::Success) q_->lastError_ = QString::fromStdString(end.why);
  q_->lastStage_ = stageOf(end.stage);
  q_->lastRefusal_ = refusalOf(end.ending);
  pendingEnding_ = end.ending;
}

void HttpClient::Engine::deliver() {
  if (delivering_) return;  // the delivery under way picks the rest up
  delivering_ = true;
  const QPointer<HttpClient> alive(q_);
  for (;;) {
    if (pendingPackets_ > 0) {
      --pendingPackets_;
      Q_EMIT q_->bytesReceived();
    } else if (pendingEnding_) {
      const FetchEnd::Ending ending = *pendingEnding_;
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
  QMetaObject::invokeMethod(
      q_, [this] { deliver(); }, Qt::QueuedConnection);
}

void HttpClient::Engine::emitEnding(FetchEnd::Ending ending) {
  switch (ending) {
    case FetchEnd::Ending::Success:
      Q_EMIT q_->succeeded();
      break;
    case FetchEnd::Ending::Failure:
    case FetchEnd::Ending::Unauthorized:
      Q_EMIT q_->failed();
      break;
    case FetchEnd::Ending::ConnectionFailed:
    case FetchEnd::Ending::ForeignPeer:
      Q_EMIT q_->connectionFailed();
      break;
    case FetchEnd::Ending::HostNotFound:
      Q_EMIT q_->hostNotFound();
      break;
    case FetchEnd::Ending::Error:
    case FetchEnd::Ending::Dropped:  // never reaches the client
      Q_EMIT q_->errorOccurred();
      break;
  }
}

// The client's own members follow.

HttpClient::HttpClient(const QString& fetchProgram, QObject* parent)
    : QObject(parent), engine_(std::make_unique<Engine>(this, fetchProgram)) {}

HttpClient::~HttpClient() {
  engine_.reset();
}

void HttpClient::get(const QByteArray& url) {
  engine_->start(url);
}
void HttpClient::abort() {
  engine_->stop();
}
bool HttpClient::isRunning() const {
  return running_;
}
bool HttpClient::isLoaded() const {
  return engine_->transfer().isLoaded();
}

QString HttpClient::fetchProgramPath() {
  return helperProgramPath(kFetchProgramName);
}

void HttpClient::prepare() {
  engine_->transfer().prepare();
}
void HttpClient::release() {
  if (running_) return;
  body_.clear();
  engine_->transfer().release();
}

}  // namespace sonarix
