#pragma once

#include <QByteArray>
#include <QString>

#include <stdio.h>
#include <unistd.h>

namespace sonarix::test {

/// Sends what this process writes to standard error to a file of its own (an
/// unnamed temporary one) while it lives; text() reads it.
class StandardErrorCapture final {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    if (file_ && saved_ >= 0) ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    if (file_) std::fclose(file_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  /// Returns what has been written so far.
  QString text() const {
    std::fflush(stderr);
    if (!file_) return {};
    QByteArray bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) break;
      bytes.append(buffer, n);
      at += n;
    }
    return QString::fromLocal8Bit(bytes);
  }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace sonarix::test
