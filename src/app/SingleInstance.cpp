#include "SingleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <utility>

#include "InstanceEndpoint.h"

namespace sonarix {

namespace {

// A later start waits this long for the lock of a start under way; it happens
// only while a second program starts, never while the first one is idle.
constexpr int kLockTimeoutMs = 10000;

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
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      socket_(InstanceEndpoint::create(endpoint_, this)) {}

QString SingleInstance::defaultEndpoint() {
  return InstanceEndpoint::defaultName();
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
  if (locked || lock.error() != QLockFile::LockFailedError)
    socket_->listen([this](QByteArray& line, const QByteArray& bytes) { return take(line, bytes); },
                    Answer);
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

bool SingleInstance::sendToRunning(InstanceCommand command) {
  // The running program has the command once it answers; one that is
  // connected but does not answer still runs, so no second one starts.
  return socket_->send(wordOf(command) + '\n');
}

bool SingleInstance::isListening() const {
  return socket_->isListening();
}

}  // namespace sonarix
