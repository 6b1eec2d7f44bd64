#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <string>

#include "SettingsError.h"

namespace sonarix::test {

/// Makes `dir` the user's configuration directory ($XDG_CONFIG_HOME): the
/// next SettingsStore opens dir/Quillon/Sonarix.conf.
inline void useConfigHome(const QString& dir) {
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
}

/// Reads the bytes of the file at `path`, none when it cannot be read.
inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Writes `content` as the whole file at `path`, its folder made first.
inline void writeAll(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(content), content.size());
}

/// Returns the message of the SettingsError that `action` throws, or an empty
/// string when it throws none.
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return {};
}

}  // namespace sonarix::test
