#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "AutostartEntry.h"
#include "DesktopEntry.h"
#include "PrivateFolder.h"

namespace sonarix {

namespace {

// These autostart keys make the desktop start the entry once the panel, which holds the
// notification area, is up, so that the program goes to the tray rather than showing its
// window for want of one.
constexpr std::string_view kAutostartKeys =
    "X-GNOME-Autostart-enabled=true\n"
    "X-GNOME-Autostart-Phase=Applications\n"
    "X-KDE-autostart-after=panel\n"
    "X-LXQt-Need-Tray=true\n";

std::string entryText() {
  std::string text(kDesktopEntryText);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += kAutostartKeys;
  return text;
}

// Writes all of text to fd, going on after interruptions.
bool writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

[[noreturn]] void fail(const char* what, const QString& path, int error) {
  throw std::runtime_error(std::string(what) + QFile::encodeName(path).toStdString() + ": " +
                           std::strerror(error));
}

constexpr const char* kCannotCreate = "Не удалось включить запуск при входе в систему: ";
constexpr const char* kCannotRemove = "Не удалось выключить запуск при входе в систему: ";

}  // namespace

AutostartEntry::AutostartEntry()
    : location_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/autostart/sonarix.desktop")) {}

bool AutostartEntry::exists() const {
  struct stat st {};
  return ::lstat(QFile::encodeName(location_).constData(), &st) == 0;
}

// The entry is written whole under a name of its own beside it (0600, made
// new, never opened through a link), then renamed over the entry: a link in
// the entry's place is replaced, not written through.
void AutostartEntry::create() {
  const QString folder = QFileInfo(location_).absolutePath();
  if (!makePrivateFolder(folder)) fail(kCannotCreate, folder, errno);
  const QByteArray path = QFile::encodeName(location_);
  const QByteArray temporary = path + ".new" + QByteArray::number(::getpid());
  const int fd =
      ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(kCannotCreate, location_, errno);
  const std::string text = entryText();
  int error = 0;
  if (!writeWhole(fd, text) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.constData());
    fail(kCannotCreate, location_, error);
  }
}

void AutostartEntry::remove() {
  if (::unlink(QFile::encodeName(location_).constData()) != 0 && errno != ENOENT)
    fail(kCannotRemove, location_, errno);
}

}  // namespace sonarix
