#pragma once

#include <QString>

namespace sonarix {

/// Tells what a path names, its links followed, and keeps what a file that
/// takes its place must keep of it: its permission bits and its owner. It is
/// read once, when made.
class FileStatus final {
 public:
  enum class Kind { Missing, Regular, Directory, Other };

  explicit FileStatus(const QString& path);

  Kind kind() const { return kind_; }

  /// Gives the file open at handle (a descriptor) the permission bits of this
  /// regular file, and its owner where the system allows that (only root may
  /// give a file away; for anyone else the file stays theirs); a file that
  /// takes the place of no regular file is the user's alone (0600), whatever
  /// the umask. Returns false when the bits cannot be given; where the system
  /// keeps no such bits there is nothing to give.
  bool giveModeAndOwnerTo(int handle) const;

 private:
  Kind kind_ = Kind::Missing;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

}  // namespace sonarix
