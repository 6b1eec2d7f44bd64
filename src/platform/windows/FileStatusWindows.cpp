#include <QFileInfo>

#include "FileStatus.h"

namespace sonarix {

FileStatus::FileStatus(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return;
  if (info.isFile())
    kind_ = Kind::Regular;
  else if (info.isDir())
    kind_ = Kind::Directory;
  else
    kind_ = Kind::Other;
}

// A file Windows makes takes its folder's access rights: it has no bits of
// its own to keep.
bool FileStatus::giveModeAndOwnerTo(int) const {
  return true;
}

}  // namespace sonarix
