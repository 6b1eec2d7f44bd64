#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "SingleInstance.h"

namespace sonarix {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString endpoint() const { return dir_.filePath(QStringLiteral("sonarix-instance")); }

  // A later start runs in a thread of its own, as it would in a process of its
  // own: the first one answers from its event loop, which runs here meanwhile.
  bool handOverFromAnotherStart(InstanceCommand command) {
    const QString path = endpoint();
    std::future<bool> handed = std::async(std::launch::async, [path, command] {
      SingleInstance later(path);
      return later.handOver(command);
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        15000));
    return handed.get();
  }

  QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, TheFirstStartListensAndLaterStartsHandTheirCommandOver) {
  SingleInstance first(endpoint());
  ASSERT_FALSE(first.handOver(InstanceCommand::Start));
  ASSERT_TRUE(first.isListening());
  QSignalSpy received(&first, &SingleInstance::received);

  const InstanceCommand commands[] = {InstanceCommand::Start, InstanceCommand::Show,
                                      InstanceCommand::Toggle, InstanceCommand::Quit};
  for (const InstanceCommand command : commands) {
    SCOPED_TRACE(static_cast<int>(command));
    EXPECT_TRUE(handOverFromAnotherStart(command));
    ASSERT_TRUE(!received.isEmpty() || received.wait(5000));
    EXPECT_EQ(received.takeFirst().at(0).value<InstanceCommand>(), command);
    EXPECT_TRUE(received.isEmpty());
  }
  EXPECT_TRUE(first.isListening());
}

// Whatever else connects (junk, a long line, a hang-up) is dropped without a
// command, and the program still answers the next start; its socket goes
// with it when it ends.
TEST_F(SingleInstanceTest, OtherConnectionsAreDroppedAndTheSocketGoesAtTheEnd) {
  auto first = std::make_unique<SingleInstance>(endpoint());
  ASSERT_FALSE(first->handOver(InstanceCommand::Start));
  QSignalSpy received(first.get(), &SingleInstance::received);
  const QByteArray path = QFile::encodeName(endpoint());
  for (const QByteArray& bytes : {QByteArray(), QByteArray(200, 'x'), QByteArray("bogus\n")}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!bytes.isEmpty()) {
      ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    }
    ::close(fd);
  }
  QTest::qWait(100);
  EXPECT_TRUE(received.isEmpty());
  EXPECT_TRUE(handOverFromAnotherStart(InstanceCommand::Show));
  ASSERT_TRUE(!received.isEmpty() || received.wait(5000));
  EXPECT_EQ(received.takeFirst().at(0).value<InstanceCommand>(), InstanceCommand::Show);

  first.reset();
  EXPECT_FALSE(QFileInfo::exists(endpoint()));
}

// A killed program leaves its socket file and maybe its lock: the next start
// becomes the program in its place.
TEST_F(SingleInstanceTest, AStartAfterAKilledProgramListensInItsPlace) {
  // The socket file of a program that is gone: bound, then closed unremoved.
  const QByteArray path = QFile::encodeName(endpoint());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(endpoint()));

  // And its lock, held by a process that has ended.
  QProcess gone;
  gone.start(QStringLiteral("true"));
  ASSERT_TRUE(gone.waitForFinished(5000));
  const qint64 deadPid = gone.processId() != 0 ? gone.processId() : 999999;
  QFile lock(endpoint() + QStringLiteral(".lock"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(QByteArray::number(deadPid) + "\nsonarix\n" + QSysInfo::machineHostName().toUtf8() +
             '\n');
  lock.close();

  SingleInstance next(endpoint());
  EXPECT_FALSE(next.handOver(InstanceCommand::Start));
  EXPECT_TRUE(next.isListening());
  QSignalSpy received(&next, &SingleInstance::received);
  EXPECT_TRUE(handOverFromAnotherStart(InstanceCommand::Toggle));
  ASSERT_TRUE(!received.isEmpty() || received.wait(5000));
  EXPECT_EQ(received.takeFirst().at(0).value<InstanceCommand>(), InstanceCommand::Toggle);
}

// Starts at the same moment still make one program: exactly one listens,
// every other hands over to it.
TEST_F(SingleInstanceTest, StartsAtTheSameMomentMakeOneProgram) {
  constexpr int kStarts = 6;
  const QString path = endpoint();
  std::atomic<int> ready{0};
  std::atomic<int> handedOver{0};
  std::atomic<bool> release{false};
  std::vector<std::unique_ptr<SingleInstance>> listening(kStarts);
  std::vector<std::unique_ptr<QThread>> threads;
  // The one that listens needs an event loop to answer: here it is moved to
  // this thread, whose loop the test runs.
  QThread* main = QThread::currentThread();
  for (int i = 0; i < kStarts; ++i) {
    threads.emplace_back(QThread::create([&, i] {
      auto instance = std::make_unique<SingleInstance>(path);
      ++ready;
      while (!release) std::this_thread::yield();
      if (instance->handOver(InstanceCommand::Start)) {
        ++handedOver;
      } else {
        instance->moveToThread(main);
        listening[std::size_t(i)] = std::move(instance);
      }
    }));
    threads.back()->start();
  }
  while (ready < kStarts) std::this_thread::yield();
  release = true;
  // A start that hands over waits for the answer, which needs this loop.
  std::vector<SingleInstance*> listeners;
  EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver == kStarts - 1; }, 30000)) << handedOver;
  for (auto& thread : threads) thread->wait();
  for (auto& instance : listening)
    if (instance) listeners.push_back(instance.get());
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(handedOver, kStarts - 1);
}

// Each user has a runtime directory of its own, and only its owner reaches the socket.
TEST_F(SingleInstanceTest, TheEndpointIsTheUsersOwn) {
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const QString endpoint = SingleInstance::defaultEndpoint();
  qputenv("XDG_RUNTIME_DIR", before);
  EXPECT_EQ(QFileInfo(endpoint).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());

  SingleInstance instance(endpoint);
  ASSERT_FALSE(instance.handOver(InstanceCommand::Start));
  const QFileInfo socket(endpoint);
  ASSERT_TRUE(socket.exists());
  EXPECT_EQ(socket.ownerId(), ::getuid());
  EXPECT_FALSE(socket.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                       QFileDevice::ReadGroup | QFileDevice::WriteGroup));
}

// Past the length a socket's path may have, the endpoint is still the user's
// own, and still one per runtime folder.
TEST(SingleInstanceEndpoint, ALongRuntimeFolderStillGivesAnEndpoint) {
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir base;
  const QString deep = base.filePath(QString(60, u'r') + QStringLiteral("/") + QString(60, u's'));
  ASSERT_TRUE(QDir().mkpath(deep));
  QFile::setPermissions(deep,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
  const QString endpoint = SingleInstance::defaultEndpoint();
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
  const QString other = SingleInstance::defaultEndpoint();
  qputenv("XDG_RUNTIME_DIR", before);
  EXPECT_LT(QFile::encodeName(endpoint).size(), 100);
  EXPECT_NE(endpoint, other);

  SingleInstance instance(endpoint);
  EXPECT_FALSE(instance.handOver(InstanceCommand::Start));
  EXPECT_TRUE(instance.isListening());
}

TEST(SingleInstanceCommand, TheArgumentsNameTheCommand) {
  const struct {
    QStringList arguments;
    InstanceCommand command;
  } cases[] = {
      {{QStringLiteral("sonarix")}, InstanceCommand::Start},
      {{QStringLiteral("sonarix"), QStringLiteral("--show")}, InstanceCommand::Show},
      {{QStringLiteral("sonarix"), QStringLiteral("--toggle")}, InstanceCommand::Toggle},
      {{QStringLiteral("sonarix"), QStringLiteral("--quit")}, InstanceCommand::Quit},
      {{QStringLiteral("sonarix"), QStringLiteral("--unknown")}, InstanceCommand::Start},
      // The program's own name is never read as a command.
      {{QStringLiteral("--quit")}, InstanceCommand::Start},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(SingleInstance::commandOf(entry.arguments), entry.command)
        << entry.arguments.join(u' ').toStdString();
}

}  // namespace
}  // namespace sonarix
