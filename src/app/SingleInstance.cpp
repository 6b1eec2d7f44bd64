#include "SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <utility>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace sonarix {

namespace {

// A later start waits this long for the lock of a start under way, for the
// running program to accept, and for its answer; all of it happens only while
// a second program starts, never while the first one is idle.
constexpr int LockTimeoutMs = 10000;
constexpr int ConnectTimeoutMs = 2000;
constexpr int AnswerTimeoutMs = 10000;

const QByteArray Answer = QByteArrayLiteral("ok\n");

struct CommandWord {
  InstanceCommand command;
  QByteArray word;
  QString option;
};

const CommandWord CommandWords[] = {
    {InstanceCommand::Start, QByteArrayLiteral("start"), QString()},
    {InstanceCommand::Show, QByteArrayLiteral("show"), QStringLiteral("--show")},
    {InstanceCommand::Toggle, QByteArrayLiteral("toggle"), QStringLiteral("--toggle")},
    {InstanceCommand::Quit, QByteArrayLiteral("quit"), QStringLiteral("--quit")},
};

QByteArray wordOf(InstanceCommand command) {
  for (const CommandWord& entry : CommandWords)
    if (entry.command == command) return entry.word;
  return {};
}

// The lock beside the socket; a pipe name has no folder, its lock goes to the
// user's temporary folder.
QString lockPathOf(const QString& endpoint) {
  if (QFileInfo(endpoint).isAbsolute()) return endpoint + QStringLiteral(".lock");
  return QDir::temp().filePath(endpoint + QStringLiteral(".lock"));
}

}  // namespace

SingleInstance::SingleInstance(QString endpoint, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultEndpoint() {
#ifdef Q_OS_WIN
  return QStringLiteral("Quillon.Sonarix.") + qEnvironmentVariable("USERNAME");
#else
  // Qt makes the folder (mode 0700) when XDG_RUNTIME_DIR is not set.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const QString path = QDir(runtime).filePath(QStringLiteral("sonarix-instance"));
  // A Unix socket's path holds at most 107 bytes. Past that the socket goes to
  // the temporary folder, named after the user and the runtime folder; Qt
  // gives it to the user alone (UserAccessOption).
  if (QFile::encodeName(path).size() < 100) return path;
  const QByteArray runtimeHash =
      QCryptographicHash::hash(QFile::encodeName(runtime), QCryptographicHash::Sha1).toHex().left(12);
  return QDir::temp().filePath(QStringLiteral("sonarix-%1-%2").arg(::getuid()).arg(QString::fromLatin1(runtimeHash)));
#endif
}

InstanceCommand SingleInstance::commandOf(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    for (const CommandWord& entry : CommandWords)
      if (!entry.option.isEmpty() && arguments[i] == entry.option) return entry.command;
  return InstanceCommand::Start;
}

bool SingleInstance::handOver(InstanceCommand command) {
  // A lock left by a killed start is taken over: QLockFile sees that its
  // process is gone.
  QLockFile lock(lockPathOf(endpoint_));
  const bool locked = lock.tryLock(LockTimeoutMs);

  QLocalSocket socket;
  socket.connectToServer(endpoint_);
  if (socket.waitForConnected(ConnectTimeoutMs)) {
    socket.write(wordOf(command) + '\n');
    socket.waitForBytesWritten(ConnectTimeoutMs);
    // The running program has the command once it answers; one that is
    // connected but does not answer still runs, so no second one starts.
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(AnswerTimeoutMs)) answer += socket.readAll();
    return true;
  }
  if (locked || lock.error() != QLockFile::LockFailedError) listen();
  return false;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

void SingleInstance::listen() {
  // Nothing answered: a socket file there is a killed program's.
  QLocalServer::removeServer(endpoint_);
  // A child, so that it goes with this object to another thread.
  server_ = std::make_unique<QLocalServer>(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  // Without the endpoint the program still runs, only alone of its kind.
  if (!server_->listen(endpoint_)) server_.reset();
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    read(socket);
  }
}

void SingleInstance::read(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // A line is a few bytes; anything longer is not a start of this program.
    if (socket->bytesAvailable() > 64) socket->abort();
    return;
  }
  const QByteArray word = socket->readLine().trimmed();
  socket->write(Answer);
  socket->flush();
  socket->disconnectFromServer();
  for (const CommandWord& entry : CommandWords) {
    if (entry.word == word) {
      Q_EMIT received(entry.command);
      return;
    }
  }
}

}  // namespace sonarix
