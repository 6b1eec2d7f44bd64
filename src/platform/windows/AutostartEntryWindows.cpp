#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <stdexcept>
#include <string>

#include "AutostartEntry.h"

namespace sonarix {

namespace {

const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Sonarix");

// Returns the command Windows runs at log-in: the program itself, quoted for the
// spaces of "Program Files". A plain start puts it in the notification area.
QString command() {
  return u'"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + u'"';
}

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + kRunKey.toStdString() + "\\" +
                           kValueName.toStdString());
}

}  // namespace

AutostartEntry::AutostartEntry() : location_(kRunKey + u'\\' + kValueName) {}

bool AutostartEntry::exists() const {
  return QSettings(kRunKey, QSettings::NativeFormat).contains(kValueName);
}

void AutostartEntry::create() {
  QSettings run(kRunKey, QSettings::NativeFormat);
  run.setValue(kValueName, command());
  run.sync();
  if (run.status() != QSettings::NoError) fail("Не удалось включить запуск при входе в систему: ");
}

void AutostartEntry::remove() {
  QSettings run(kRunKey, QSettings::NativeFormat);
  run.remove(kValueName);
  run.sync();
  if (run.status() != QSettings::NoError) fail("Не удалось выключить запуск при входе в систему: ");
}

}  // namespace sonarix
