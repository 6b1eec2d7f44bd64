#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace sonarix::test {

/// Sets the immutable attribute (chattr +i) on a file or a folder while it
/// lives. The attribute stops root too: nothing in it can be written, replaced
/// or removed. Setting it takes root and a file system that has it (ext4, tmpfs
/// from Linux 6.0).
class Immutable final {
 public:
  explicit Immutable(QString path) : path_(std::move(path)), set_(setFlag(path_, true)) {}
  ~Immutable() { lift(); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  bool isSet() const { return set_; }
  void lift() {
    if (set_) set_ = !setFlag(path_, false);
  }

 private:
  static bool setFlag(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  QString path_;
  bool set_;
};

}  // namespace sonarix::test
