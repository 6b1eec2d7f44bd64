#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace sonarix::test {

/// Gives the browser processes the test starts from now on a home in home,
/// with their cache, downloads and temporary files, apart from the user's.
inline void useBrowserHome(const QTemporaryDir& home) {
  for (const char* sub : {"cache", "tmp", "Downloads"})
    QDir(home.path()).mkpath(QString::fromLatin1(sub));
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
  qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(home.filePath(QStringLiteral("Downloads"))));
  qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
}

}  // namespace sonarix::test
