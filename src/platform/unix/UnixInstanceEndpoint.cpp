#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "InstanceEndpoint.h"
#include "WriteAll.h"

namespace sonarix {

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

// A killed program leaves its socket file behind: nothing answers there, so the
// next start removes it and listens in its place.
class UnixInstanceEndpoint final : public InstanceEndpoint {
 public:
  UnixInstanceEndpoint(QString path, QObject* parent)
      : InstanceEndpoint(parent), path_(std::move(path)) {}

  ~UnixInstanceEndpoint() override {
    if (listenFd_ < 0) return;
    delete listener_;
    ::close(listenFd_);
    // A program that ends leaves no socket behind.
    ::unlink(QFile::encodeName(path_).constData());
  }

  bool send(const QByteArray& bytes) override {
    sockaddr_un address;
    if (!addressOf(path_, address)) return false;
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
    if (writeAll(fd, bytes.toStdString())) {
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

  void listen(Reader reader, QByteArray answer) override {
    sockaddr_un address;
    if (!addressOf(path_, address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // Nothing answered: a socket file there is a killed program's.
    ::unlink(address.sun_path);
    // Only the user reaches the socket (its folder is the user's alone too).
    const mode_t mask = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, 8) != 0) {
      ::close(fd);
      return;
    }
    listenFd_ = fd;
    reader_ = std::move(reader);
    answer_ = answer.toStdString();
    listener_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, &UnixInstanceEndpoint::accept);
  }

  bool isListening() const override { return listenFd_ >= 0; }

 private:
  void accept() {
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
        if (!reader_(*line, n > 0 ? QByteArray(buffer, n) : QByteArray())) return;
        writeAll(fd, answer_);
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
      });
    }
  }

  QString path_;
  int listenFd_ = -1;
  QSocketNotifier* listener_ = nullptr;
  Reader reader_;
  std::string answer_;
};

}  // namespace

QString InstanceEndpoint::defaultName() {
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
}

InstanceEndpoint* InstanceEndpoint::create(const QString& name, QObject* parent) {
  return new UnixInstanceEndpoint(name, parent);
}

}  // namespace sonarix
