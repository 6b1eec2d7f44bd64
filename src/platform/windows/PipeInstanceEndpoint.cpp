#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <utility>

#include "InstanceEndpoint.h"

namespace sonarix {

namespace {

// A named pipe through QLocalServer: two users never share a pipe name.
class PipeInstanceEndpoint final : public InstanceEndpoint {
 public:
  PipeInstanceEndpoint(QString name, QObject* parent)
      : InstanceEndpoint(parent), name_(std::move(name)) {}

  bool send(const QByteArray& bytes) override {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs))
      answer += socket.readAll();
    return true;
  }

  void listen(Reader reader, QByteArray answer) override {
    reader_ = std::move(reader);
    answer_ = std::move(answer);
    server_ = std::make_unique<QLocalServer>(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &PipeInstanceEndpoint::accept);
    if (!server_->listen(name_)) server_.reset();
  }

  bool isListening() const override { return server_ && server_->isListening(); }

 private:
  void accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto line = std::make_shared<QByteArray>();
      const auto read = [this, socket, line] {
        if (!reader_(*line, socket->readAll())) return;
        socket->write(answer_);
        socket->flush();
        socket->disconnectFromServer();
      };
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, read);
      read();
    }
  }

  QString name_;
  std::unique_ptr<QLocalServer> server_;
  Reader reader_;
  QByteArray answer_;
};

}  // namespace

QString InstanceEndpoint::defaultName() {
  return QStringLiteral("Quillon.Sonarix.") + qEnvironmentVariable("USERNAME");
}

InstanceEndpoint* InstanceEndpoint::create(const QString& name, QObject* parent) {
  return new PipeInstanceEndpoint(name, parent);
}

}  // namespace sonarix
