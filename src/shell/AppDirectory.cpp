#include "shell/AppDirectory.h"

#include <QDir>
#include <QTemporaryFile>

namespace sonarix {

namespace {

QString WithDelimiter(const QString& dir) {
  return dir.endsWith(u'/') ? dir : dir + u'/';
}

// Creating a file is the only sure test: permission bits say nothing for root,
// read-only mounts or file systems such as /proc.
bool CanCreateFileIn(const QString& dir) {
  QTemporaryFile probe(WithDelimiter(dir) + QStringLiteral(".sonarix-probe-XXXXXX"));
  return probe.open();
}

}  // namespace

QString ChooseAppDir(const QString& programDir, const QString& fallbackDir) {
  if (!programDir.isEmpty() && CanCreateFileIn(programDir)) return WithDelimiter(programDir);
  QDir().mkpath(fallbackDir);
  return WithDelimiter(fallbackDir);
}

}  // namespace sonarix
