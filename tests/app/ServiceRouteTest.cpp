/*
 * Checks which way a request to the search service takes: through a Unix socket in the user's
 * runtime directory or over the network, and with which key. A table of addresses, directories and
 * keys goes through parseServiceAddress() and then serviceRoute(). The socket and the plain file
 * that the cases refer to have to be on disk before the table is run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

#include "ServiceAddress.h"
#include "ServiceRoute.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;

/// A listening Unix socket at path while it lives.
class ListeningSocket {
 public:
  // Does not throw on failure but leaves listening_ false, so the user has to ask isListening().
  explicit ListeningSocket(const QString& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name that fills sun_path is refused too, because the zeroed structure must keep one zero
    // byte after it.
    if (fd_ < 0 || name.size() >= qsizetype(sizeof address.sun_path)) return;
    std::copy(name.begin(), name.end(), address.sun_path);
    listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
  }
  // Closing does not remove the socket's file; that goes with the temporary directory.
  ~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isListening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

TEST(serviceRoute, LoopbackGoesThroughTheUsersSocketWhenThereIsOneAndNeverWithTheKey) {
  // Short paths: a socket address holds 107 bytes.
  QTemporaryDir runtime(QDir::tempPath() + u"/r-XXXXXX"_s);
  ASSERT_TRUE(runtime.isValid());
  ASSERT_TRUE(QDir(runtime.path()).mkdir(u"sonarix"_s));
  const QString socket = runtime.path() + u"/sonarix/search.sock"_s;
  const QString other = QDir::tempPath();  // no socket there

  ListeningSocket listening(socket);
  ASSERT_TRUE(listening.isListening());
  // Has an ordinary file where the socket would be, to show that a matching name alone is not
  // enough.
  QTemporaryDir notASocket(QDir::tempPath() + u"/r-XXXXXX"_s);
  ASSERT_TRUE(QDir(notASocket.path()).mkpath(u"sonarix"_s));
  QFile plain(notASocket.path() + u"/sonarix/search.sock"_s);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  // Loopback addresses never send the key, with or without a socket. For other hosts it is
  // trimmed, so " 0123abcd\n" is sent as "0123abcd", while a key with an inner space, a line break
  // or non-ASCII letters is left out entirely.
  const struct {
    const char* address;
    QString runtimeDir;
    QString key;
    QString socketPath;
    QByteArray keySent;
  } cases[] = {
      {"localhost:8053", runtime.path(), u"k3y"_s, socket, {}},
      {"127.0.0.1:8053", runtime.path(), QString(), socket, {}},
      {"[::1]:8053", runtime.path() + u'/', u"k3y"_s, socket, {}},
      {"localhost:8053", other, u"k3y"_s, QString(), {}},
      {"localhost:8053", notASocket.path(), QString(), QString(), {}},
      {"localhost:8053", QString(), QString(), QString(), {}},
      {"localhost:8053", u"relative"_s, QString(), QString(), {}},
      {"kitchen.local:8053", runtime.path(), u"0123abcd"_s, QString(), "0123abcd"},
      {"192.168.1.20", runtime.path(), u" 0123abcd\n"_s, QString(), "0123abcd"},
      {"[fd00::5]:8053", QString(), QString(), QString(), {}},
      {"kitchen.local", QString(), u"two words"_s, QString(), {}},
      {"kitchen.local", QString(), u"a\r\nX-Other: b"_s, QString(), {}},
      {"kitchen.local", QString(), u"ключ"_s, QString(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in " + c.runtimeDir.toStdString());
    const std::optional<ServiceAddress> address = parseServiceAddress(c.address);
    ASSERT_TRUE(address.has_value());
    const ServiceRoute route = serviceRoute(*address, c.key, c.runtimeDir);
    // In Qt a null string equals an empty one, so QString() in the table stands for no socket.
    EXPECT_EQ(route.socketPath, c.socketPath);
    EXPECT_EQ(route.key, c.keySent);
  }
}

}  // namespace
}  // namespace sonarix
