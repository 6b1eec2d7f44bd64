#include "AppDirectory.h"

#include <QTemporaryFile>

#include "PrivateFolder.h"

namespace sonarix {

namespace {

QString withDelimiter(const QString& dir) {
  return dir.endsWith(u'/') ? dir : dir + u'/';
}

// Creating a file is the only sure test: permission bits say nothing for root,
// read-only mounts or file systems such as /proc.
bool canCreateFileIn(const QString& dir) {
  QTemporaryFile probe(withDelimiter(dir) + QStringLiteral(".sonarix-probe-XXXXXX"));
  return probe.open();
}

}  // namespace

QString chooseAppDir(const QString& programDir, const QString& fallbackDir) {
  if (!programDir.isEmpty() && canCreateFileIn(programDir)) return withDelimiter(programDir);
  makePrivateFolder(fallbackDir);
  return withDelimiter(fallbackDir);
}

}  // namespace sonarix
