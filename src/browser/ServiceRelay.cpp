#include "ServiceRelay.h"

#include <QBuffer>
#include <QList>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QWebEngineUrlRequestJob>

#include <optional>
#include <utility>

#include "ServiceOrigin.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(relayLog, "sonarix.browser.relay")

// Holds an answer's head as the relay needs it.
struct Head {
  int status = 0;
  QByteArray contentType;
  QByteArray location;
  std::optional<qint64> contentLength;
};

// Reads the head of an HTTP answer, its lines without the blank one; returns nullopt
// when it is no HTTP answer's.
std::optional<Head> parseHead(const QByteArray& text) {
  const QList<QByteArray> lines = text.split('\n');
  const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
  bool numeric = false;
  Head head;
  head.status = status.value(1).toInt(&numeric);
  if (!status.value(0).startsWith("HTTP/1.") || !numeric || status.value(1).size() != 3)
    return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-type") {
      head.contentType = value;
    } else if (name == "location") {
      head.location = value;
    } else if (name == "content-length") {
      bool number = false;
      const qint64 length = value.toLongLong(&number);
      if (!number || length < 0) return std::nullopt;
      head.contentLength = length;
    }
  }
  return head;
}

QWebEngineUrlRequestJob::Error errorOf(int status) {
  switch (status) {
    case 404:
    case 410:
      return QWebEngineUrlRequestJob::UrlNotFound;
    case 401:
    case 403:
      return QWebEngineUrlRequestJob::RequestDenied;
    default:
      return QWebEngineUrlRequestJob::RequestFailed;
  }
}

}  // namespace

// Relays one request: makes the GET over the service's socket or over TCP, reads the
// answer to its end, and answers the job. It is a child of its job, so that a request
// the page gives up takes its exchange and its connection with it.
class ServiceRelay::Exchange final : public QObject {
 public:
  Exchange(QWebEngineUrlRequestJob* job, const ServiceOrigin& origin)
      : QObject(job), job_(job), origin_(origin), url_(origin.unrelayed(job->requestUrl())) {
    if (origin_.socketPath().isEmpty()) {
      auto* socket = new QTcpSocket(this);
      follow(socket, QAbstractSocket::RemoteHostClosedError);
      socket->connectToHost(origin_.host(), quint16(origin_.port()));
    } else {
      auto* socket = new QLocalSocket(this);
      follow(socket, QLocalSocket::PeerClosedError);
      socket->connectToServer(origin_.socketPath());
    }
  }

 private:
  // Watches socket, which closes once the service has answered: the answer is
  // then whole, and closed is no error.
  template <typename Socket, typename Error>
  void follow(Socket* socket, Error closed) {
    stream_ = socket;
    connect(socket, &Socket::connected, this, &Exchange::sendRequest);
    connect(socket, &Socket::readyRead, this, &Exchange::readAnswer);
    connect(socket, &Socket::disconnected, this, &Exchange::answer);
    connect(socket, &Socket::errorOccurred, this, [this, socket, closed](Error error) {
      if (error == closed) return;
      qCInfo(relayLog, "the search service cannot be reached: %s",
             qUtf8Printable(socket->errorString()));
      fail(QWebEngineUrlRequestJob::RequestFailed);
    });
  }

  void sendRequest() {
    QByteArray target =
        url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) target.prepend('/');
    QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " + origin_.authority() + "\r\n";
    if (!origin_.key().isEmpty()) request += "Authorization: Bearer " + origin_.key() + "\r\n";
    request += "\r\n";
    stream_->write(request);
  }

  void readAnswer() {
    answer_ += stream_->readAll();
    if (answer_.size() > kAnswerLimit) {
      qCInfo(relayLog, "an answer larger than %lld bytes: not shown", kAnswerLimit);
      fail(QWebEngineUrlRequestJob::RequestFailed);
    }
  }

  void answer() {
    if (done_) return;
    readAnswer();
    if (done_) return;
    const qsizetype headEnd = answer_.indexOf("\r\n\r\n");
    const std::optional<Head> head = headEnd < 0 ? std::nullopt : parseHead(answer_.left(headEnd));
    if (!head) {
      qCInfo(relayLog, "the search service's answer to %s is no HTTP answer",
             qUtf8Printable(url_.path()));
      fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    QByteArray body = answer_.mid(headEnd + 4);
    answer_.clear();
    if (head->contentLength) {
      if (qint64(body.size()) < *head->contentLength) {
        qCInfo(relayLog, "the search service's answer to %s broke off",
               qUtf8Printable(url_.path()));
        fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
      }
      body.truncate(qsizetype(*head->contentLength));
    }
    const bool redirection = head->status == 301 || head->status == 302 || head->status == 303 ||
                             head->status == 307 || head->status == 308;
    const QUrl next = redirection ? url_.resolved(QUrl::fromEncoded(head->location)) : QUrl();
    const bool toTheWeb =
        next.scheme() == QLatin1String("http") || next.scheme() == QLatin1String("https");
    if (redirection && next.isValid() && toTheWeb) {
      finish([&] { job_->redirect(origin_.routed(next)); });
    } else if (redirection) {
      // Follows redirections only to the web, as the program's own requests do.
      fail(QWebEngineUrlRequestJob::RequestDenied);
    } else if (head->status >= 200 && head->status <= 299) {
      reply(head->contentType, std::move(body));
    } else if (head->status >= 400 && !body.isEmpty() &&
               head->contentType.startsWith("text/html")) {
      // Shows the service's own page about what went wrong, as a browser does.
      reply(head->contentType, std::move(body));
    } else {
      fail(errorOf(head->status));
    }
  }

  void reply(const QByteArray& contentType, QByteArray body) {
    finish([&] {
      auto* content = new QBuffer(job_);
      content->setData(std::move(body));
      content->open(QIODevice::ReadOnly);
      job_->reply(
          contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : contentType,
          content);
    });
  }

  void fail(QWebEngineUrlRequestJob::Error error) {
    finish([&] { job_->fail(error); });
  }

  // Answers the job once, and lets the connection go.
  template <typename Answer>
  void finish(Answer&& answerJob) {
    if (std::exchange(done_, true)) return;
    stream_->disconnect(this);
    stream_->close();
    if (job_ != nullptr) answerJob();
    deleteLater();
  }

  QPointer<QWebEngineUrlRequestJob> job_;
  const ServiceOrigin origin_;   // is the origin as it was when the request came
  const QUrl url_;               // names the request as the service's origin does
  QIODevice* stream_ = nullptr;  // is the socket, a child
  QByteArray answer_;
  bool done_ = false;
};

ServiceRelay::ServiceRelay(const ServiceOrigin& origin, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), origin_(origin) {}

void ServiceRelay::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!origin_.relays()) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  new Exchange(job, origin_);
}

}  // namespace sonarix
