#include "EngineProcesses.h"

#include <QObject>

#if defined(Q_OS_LINUX)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#endif

namespace sonarix {

#if defined(Q_OS_LINUX)

namespace {

Q_LOGGING_CATEGORY(engineProcessLog, "sonarix.platform.engine")

// Returns the parent of process pid (the fourth field of its stat, after the
// name in parentheses), or 0 when it cannot be read.
qint64 parentOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return 0;
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// Lowers both limits of the data segment of process pid to bytes, leaving one that
// is lower already as it is.
bool lowerDataLimit(qint64 pid, qint64 bytes) {
  rlimit current{};
  if (prlimit(pid_t(pid), RLIMIT_DATA, nullptr, &current) != 0) return false;
  const rlim_t wanted = rlim_t(bytes);
  const rlimit lowered{current.rlim_cur < wanted ? current.rlim_cur : wanted,
                       current.rlim_max < wanted ? current.rlim_max : wanted};
  return prlimit(pid_t(pid), RLIMIT_DATA, &lowered, nullptr) == 0;
}

// Tells whether the command line of process pid names the engine's zygote.
bool isZygote(const QString& pid) {
  QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
  return commandLine.open(QIODevice::ReadOnly) &&
         commandLine.readAll().split('\0').contains(QByteArrayLiteral("--type=zygote"));
}

}  // namespace

bool capPageProcessMemory(qint64 pid, qint64 bytes) {
  if (pid <= 0) return false;
  const bool capped = lowerDataLimit(pid, bytes);
  if (!capped)
    qCWarning(engineProcessLog, "cannot limit page process %lld: %s", pid, strerror(errno));
  // The page process's parent is the zygote, unless the engine started it itself.
  const qint64 zygote = parentOf(pid);
  if (zygote > 1 && zygote != qint64(getpid()) && !lowerDataLimit(zygote, bytes))
    qCWarning(engineProcessLog, "cannot limit zygote %lld: %s", zygote, strerror(errno));
  return capped;
}

void watchEngineZygotes(QObject& owner, std::function<void()> ended) {
  const auto once = std::make_shared<std::function<void()>>(std::move(ended));
  const QStringList processes =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : processes) {
    bool numeric = false;
    const qint64 id = pid.toLongLong(&numeric);
    if (!numeric || parentOf(id) != qint64(getpid()) || !isZygote(pid)) continue;
    // A process's descriptor becomes readable when the process ends.
    const int descriptor = int(syscall(SYS_pidfd_open, pid_t(id), 0));
    if (descriptor < 0) {
      qCWarning(engineProcessLog, "cannot watch zygote %lld: %s", id, strerror(errno));
      continue;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [notifier, once, id] {
      qCWarning(engineProcessLog, "the engine's zygote %lld has ended", id);
      notifier->setEnabled(false);
      if (*once) std::exchange(*once, nullptr)();
    });
    QObject::connect(notifier, &QObject::destroyed, [descriptor] { ::close(descriptor); });
  }
}

#else

bool capPageProcessMemory(qint64, qint64) {
  return false;
}

void watchEngineZygotes(QObject&, std::function<void()>) {}

#endif

}  // namespace sonarix
