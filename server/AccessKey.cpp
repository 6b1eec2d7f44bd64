/*
 * Keeps the service's access key in a private file and compares it with what a request gives.
 * readOrMakeAccessKey reads the stored key, or makes a random one when the file does not exist,
 * and works through one open descriptor of the folder, so that reading, creating and removing act
 * on the same folder. A failure comes back as text in the result's error. bearerToken gives "" for
 * a malformed header, and sameAccessKey matches that with no key.
 */
#include "AccessKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "TextFunctions.h"
#include "XdgFolders.h"

namespace sonarix {

namespace {

constexpr std::size_t kKeyBytes = 32;
// A key file longer than this is no key the service made.
constexpr std::size_t kMaxKeyFileBytes = 1024;

// Closes the descriptor on every return path. A negative value is allowed and means that the open
// failed; copying is deleted because two owners would close the same descriptor twice.
class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so call it before anything else can change that.
std::string failure(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::string randomHex(std::string& error) {
  const FileDescriptor random(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  std::array<unsigned char, kKeyBytes> bytes{};
  std::size_t got = 0;
  // One read may give fewer bytes than asked or be interrupted, so the loop gathers until the
  // array is full; a failed open skips it and ends in the error below.
  while (random.get() >= 0 && got < bytes.size()) {
    const ssize_t n = ::read(random.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes.size()) {
    error = failure("cannot read", "/dev/urandom");
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, the high half first: 0x3F becomes "3f", so 32 bytes make 64
  // characters.
  for (const unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

}  // namespace

AccessKey readOrMakeAccessKey(const std::filesystem::path& keyFile) {
  AccessKey result;
  const std::filesystem::path folder = keyFile.parent_path();
  std::error_code ignored;
  // An error here may be ignored: if a parent is still missing, the mkdir below fails and reports
  // it.
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = failure("cannot make the folder", folder);
    return result;
  }
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    result.error = failure("cannot open the folder", folder);
    return result;
  }
  ::fchmod(dir.get(), 0700);
  const std::string name = keyFile.filename().string();
  for (;;) {
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO stands at the name; the
    // S_ISREG test then refuses it.
    const FileDescriptor file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() >= 0) {
      struct stat info {};
      if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = "the key file " + keyFile.string() + " is not a file";
        return result;
      }
      std::string text(kMaxKeyFileBytes, '\0');
      const ssize_t n = ::read(file.get(), text.data(), text.size());
      if (n < 0) {
        result.error = failure("cannot read", keyFile);
        return result;
      }
      text.resize(static_cast<std::size_t>(n));
      result.key = std::string(trim(text, " \t\r\n"));
      if (result.key.empty() || result.key.find_first_of(" \t\r\n") != std::string::npos)
        result.error = "the key file " + keyFile.string() + " holds no key";
      return result;
    }
    if (errno != ENOENT) {
      result.error = failure("cannot open", keyFile);
      return result;
    }
    const std::string key = randomHex(result.error);
    if (key.empty()) return result;
    // O_EXCL with O_NOFOLLOW writes no file through a link that stands at the name.
    const FileDescriptor made(::openat(dir.get(), name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (made.get() < 0) {
      // Another service made it meanwhile: read that one.
      if (errno == EEXIST) continue;
      result.error = failure("cannot make", keyFile);
      return result;
    }
    const std::string line = key + "\n";
    if (::write(made.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::fsync(made.get()) != 0) {
      // The message is built before unlinkat can change errno. The file is removed so that the
      // next start does not take a partly written key for a whole one.
      result.error = failure("cannot write", keyFile);
      ::unlinkat(dir.get(), name.c_str(), 0);
      return result;
    }
    result.key = key;
    result.made = true;
    return result;
  }
}

std::filesystem::path defaultKeyFile() {
  const std::filesystem::path config = xdgFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  return config / "sonarix-server" / "key";
}

bool sameAccessKey(std::string_view given, std::string_view key) {
  // Every byte of the key is compared whatever the bytes before gave; only the key's length, the
  // same for every request, sets the time.
  unsigned difference = given.size() == key.size() ? 0u : 1u;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto wanted = static_cast<unsigned char>(key[i]);
    // Past the end of a shorter given, the complement of the key's byte stands in, which always
    // differs from it.
    const auto got = static_cast<unsigned char>(i < given.size() ? given[i] : ~key[i]);
    difference |= static_cast<unsigned>(wanted ^ got);
  }
  return difference == 0 && !key.empty();
}

std::string_view bearerToken(std::string_view authorization) {
  authorization = trim(authorization, " \t");
  constexpr std::string_view kScheme = "bearer";
  // The scheme alone, or one run together with the key as in "BearerKEY", gives no key.
  if (authorization.size() <= kScheme.size() ||
      asciiLower(authorization.substr(0, kScheme.size())) != kScheme ||
      (authorization[kScheme.size()] != ' ' && authorization[kScheme.size()] != '\t'))
    return {};
  return trim(authorization.substr(kScheme.size()), " \t");
}

}  // namespace sonarix
