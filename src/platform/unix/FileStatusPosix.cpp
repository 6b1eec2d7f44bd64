/*
 * Reads a path's kind, mode and owner once with stat, which follows links, and later applies them
 * to an open descriptor.
 */
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "FileStatus.h"

namespace sonarix {

FileStatus::FileStatus(const QString& path) {
  struct stat st {};
  // Any failure of stat, not just an absent file, leaves the kind Missing, so giveModeAndOwnerTo()
  // then gives 0600.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return;
  mode_ = unsigned(st.st_mode & 07777);
  owner_ = unsigned(st.st_uid);
  group_ = unsigned(st.st_gid);
  if (S_ISREG(st.st_mode))
    kind_ = Kind::Regular;
  else if (S_ISDIR(st.st_mode))
    kind_ = Kind::Directory;
  else
    kind_ = Kind::Other;
}

bool FileStatus::giveModeAndOwnerTo(int handle) const {
  if (kind_ != Kind::Regular) return ::fchmod(handle, 0600) == 0;
  if (::fchmod(handle, mode_t(mode_)) != 0) return false;
  struct stat now {};
  // A refused change of owner is accepted: the empty body takes the result, and only the mode
  // decides what is returned.
  if (::fstat(handle, &now) == 0 &&
      (unsigned(now.st_uid) != owner_ || unsigned(now.st_gid) != group_) &&
      ::fchown(handle, uid_t(owner_), gid_t(group_)) != 0) {
  }
  return true;
}

}  // namespace sonarix
