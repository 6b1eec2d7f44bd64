#include "SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>
#include <utility>

#ifdef Q_OS_WIN
#include <QLocalServer>
#include <QLocalSocket>
#else
#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "WriteAll.h"
#endif

namespace sonarix {

namespace {

// A later start waits this long for the lock of a start under way, for the
// running program to accept, and for its answer; all of it happens only while
// a second program starts, never while the first one is idle.
constexpr int kLockTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;

const QByteArray Answer = QByteArrayLiteral("ok\n");

struct CommandWord {
  InstanceCommand command;
  QByteArray word;
  QString option;
};

const CommandWord kCommandWords[] = {
    {InstanceCommand::Start, QByteArrayLiteral("start"), QString()},
    {InstanceCommand::Show, QByteArrayLiteral("show"), QStringLiteral("--show")},
    {InstanceCommand::Toggle, QByteArrayLiteral("toggle"), QStringLiteral("--toggle")},
    {InstanceCommand::Quit, QByteArrayLiteral("quit"), QStringLiteral("--quit")},
};

QByteArray wordOf(InstanceCommand command) {
  for (const CommandWord& entry : kCommandWords)
    if (entry.command == command) return entry.word;
  return {};
}

// Puts the lock beside the socket; a pipe name has no folder, so its lock goes to the
// user's temporary folder.
QString lockPathOf(const QString& endpoint) {
  if (QFileInfo(endpoint).isAbsolute()) return endpoint + QStringLiteral(".lock");
  return QDir::temp().filePath(endpoint + QStringLiteral(".lock"));
}

}  // namespace

SingleInstance::SingleInstance(QString endpoint, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)) {}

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
      QCryptographicHash::hash(QFile::encodeName(runtime), QCryptographicHash::Sha1)
          .toHex()
          .left(12);
  return QDir::temp().filePath(
      QStringLiteral("sonarix-%1-%2").arg(::getuid()).arg(QString::fromLatin1(runtimeHash)));
#endif
}

InstanceCommand SingleInstance::commandOf(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    for (const CommandWord& entry : kCommandWords)
      if (!entry.option.isEmpty() && arguments[i] == entry.option) return entry.command;
  return InstanceCommand::Start;
}

bool SingleInstance::handOver(InstanceCommand command) {
  // A lock left by a killed start is taken over: QLockFile sees that its
  // process is gone.
  QLockFile lock(lockPathOf(endpoint_));
  const bool locked = lock.tryLock(kLockTimeoutMs);
  if (sendToRunning(command)) return true;
  if (locked || lock.error() != QLockFile::LockFailedError) listen();
  return false;
}

bool SingleInstance::take(QByteArray& line, const QByteArray& bytes) {
  line += bytes;
  const qsizetype end = line.indexOf('\n');
  // A line is a few bytes; anything longer is not a start of this program.
  if (end < 0) return bytes.isEmpty() || line.size() > 64;
  const QByteArray word = line.left(end).trimmed();
  for (const CommandWord& entry : kCommandWords) {
    if (entry.word == word) {
      Q_EMIT received(entry.command);
      break;
    }
  }
  return true;
}

#ifdef Q_OS_WIN

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(InstanceCommand command) {
  QLocalSocket socket;
  socket.connectToServer(endpoint_);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(wordOf(command) + '\n');
  socket.waitForBytesWritten(kConnectTimeoutMs);
  // The running program has the command once it answers; one that is
  // connected but does not answer still runs, so no second one starts.
  QByteArray answer;
  while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs))
    answer += socket.readAll();
  return true;
}

bool SingleInstance::isListening() const {
  return server_ && server_->isListening();
}

void SingleInstance::listen() {
  // Makes it a child, so that it goes with this object to another thread.
  server_ = std::make_unique<QLocalServer>(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  // Without the endpoint the program still runs, only alone of its kind.
  if (!server_->listen(endpoint_)) server_.reset();
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    auto line = std::make_shared<QByteArray>();
    const auto read = [this, socket, line] {
      if (!take(*line, socket->readAll())) return;
      socket->write(Answer);
      socket->flush();
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
  }
}

#else

namespace {

// Fills the socket address of a path; returns false when the path is too long for one.
bool addressOf(const QString& path, sockaddr_un& address) {
  const QByteArray bytes = QFile::encodeName(path);
  address = {};
  address.sun_family = AF_UNIX;
  if (bytes.size() >= qsizetype(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
  return true;
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (listenFd_ < 0) return;
  delete listener_;
  ::close(listenFd_);
  // A program that ends leaves no socket behind.
  ::unlink(QFile::encodeName(endpoint_).constData());
}

bool SingleInstance::sendToRunning(InstanceCommand command) {
  sockaddr_un address;
  if (!addressOf(endpoint_, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  // The running program has the command once it answers; one that is
  // connected but does not answer still runs, so no second one starts.
  if (writeAll(fd, (wordOf(command) + '\n').toStdString())) {
    QByteArray answer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!answer.contains('\n')) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd readable{fd, POLLIN, 0};
      const int ready = ::poll(&readable, 1, int(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[16];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buffer, n);
    }
  }
  ::close(fd);
  return true;
}

bool SingleInstance::isListening() const {
  return listenFd_ >= 0;
}

void SingleInstance::listen() {
  sockaddr_un address;
  if (!addressOf(endpoint_, address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Nothing answered: a socket file there is a killed program's.
  ::unlink(address.sun_path);
  // Only the user reaches the socket (its folder is the user's alone too).
  const mode_t mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(mask);
  // Without the endpoint the program still runs, only alone of its kind.
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  listenFd_ = fd;
  // Makes it a child, so that it goes with this object to another thread.
  listener_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(listener_, &QSocketNotifier::activated, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto line = std::make_shared<QByteArray>();
    connect(notifier, &QSocketNotifier::activated, this, [this, fd, notifier, line] {
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (!take(*line, n > 0 ? QByteArray(buffer, n) : QByteArray())) return;
      writeAll(fd, Answer.toStdString());
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(fd);
    });
  }
}

#endif

}  // namespace sonarix
