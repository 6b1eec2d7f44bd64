#include "e2e/harness/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/homenet/HostNamespaces.h"

namespace sonarix::e2e {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

ExitStatus decode(int raw) {
  if (WIFEXITED(raw)) return {WEXITSTATUS(raw), 0};
  if (WIFSIGNALED(raw)) return {-1, WTERMSIG(raw)};
  return {-1, 0};
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(Options options) {
  if (options.argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
  for (const auto& arg : options.argv) description_ += (description_.empty() ? "" : " ") + arg;

  // Everything the child needs is prepared before fork(): after it the child
  // only makes async-signal-safe calls.
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = options.environment.entries();
  auto argvPointers = pointers(args);
  auto envPointers = pointers(env);
  std::string program = options.argv.front();
  if (program.find('/') == std::string::npos) {
    const std::string path = options.environment.get("PATH").empty()
                                 ? std::string("/usr/local/bin:/usr/bin:/bin")
                                 : options.environment.get("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto end = path.find(':', start);
      const std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
      const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  int logFd = -1;
  if (!options.logPath.empty()) {
    logFd = open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) throw std::runtime_error("cannot open " + options.logPath);
  }
  const homenet::HostNamespaces namespaces(options.host);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (!namespaces.enter()) {
      const int error = errno;
      (void)!write(errorPipe[1], &error, sizeof error);
      _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (nullFd >= 0) dup2(nullFd, STDIN_FILENO);
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    if (options.stdoutFd >= 0) dup2(options.stdoutFd, STDOUT_FILENO);
    if (options.stderrFd >= 0) dup2(options.stderrFd, STDERR_FILENO);
    for (const int fd : options.passFds) fcntl(fd, F_SETFD, 0);
    execve(program.c_str(), argvPointers.data(), envPointers.data());
    const int error = errno;
    (void)!write(errorPipe[1], &error, sizeof error);
    _exit(127);
  }
  // The parent sets the group too, so that a kill right after start reaches it.
  setpgid(pid, pid);
  pid_ = pid;
  close(errorPipe[1]);
  if (logFd >= 0) close(logFd);
  if (nullFd >= 0) close(nullFd);
  int childError = 0;
  ssize_t got;
  do got = read(errorPipe[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got > 0) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    pid_ = -1;
    throw std::runtime_error("cannot execute " + description_ + ": " + std::strerror(childError));
  }
  // The call goes through syscall(): the C++ declaration of glibc 2.36's wrapper lacks C linkage.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) stop();
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd ready{pidfd_, POLLIN, 0};
    const int n = poll(&ready, 1, remainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    // The leader is a zombie now and still holds its id, so the group's id is
    // still ours: whatever it left behind goes with it.
    kill(-pid_, SIGKILL);
    int raw = 0;
    pid_t reaped;
    do reaped = waitpid(pid_, &raw, 0);
    while (reaped < 0 && errno == EINTR);
    status_ = reaped == pid_ ? decode(raw) : ExitStatus{};
    return status_;
  }
}

bool ChildProcess::running() {
  return !waitForExit(std::chrono::milliseconds(0));
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  if (auto ended = waitForExit(grace)) return *ended;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  if (auto ended = waitForExit(std::chrono::milliseconds(10000))) return *ended;
  return {};
}

ToolResult ChildProcess::run(const std::vector<std::string>& argv, const Environment& environment,
                             std::chrono::milliseconds timeout) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Standard error goes to a file in memory, read once the tool has ended.
  const int errors = memfd_create("tool-stderr", MFD_CLOEXEC);
  ToolResult result;
  const auto deadline = Clock::now() + timeout;
  try {
    Options options;
    options.argv = argv;
    options.environment = environment;
    options.stdoutFd = out[1];
    options.stderrFd = errors;
    ChildProcess tool(std::move(options));
    close(out[1]);
    out[1] = -1;
    char buffer[4096];
    for (;;) {
      pollfd readable{out[0], POLLIN, 0};
      const int n = poll(&readable, 1, remainingMs(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    result.status = tool.waitForExit(std::chrono::milliseconds(remainingMs(deadline)));
  } catch (...) {
    if (out[1] >= 0) close(out[1]);
    close(out[0]);
    if (errors >= 0) close(errors);
    throw;
  }
  close(out[0]);
  if (errors >= 0) {
    char buffer[4096];
    ssize_t got;
    off_t offset = 0;
    while ((got = pread(errors, buffer, sizeof buffer, offset)) > 0) {
      result.errors.append(buffer, static_cast<std::size_t>(got));
      offset += got;
    }
    close(errors);
  }
  return result;
}

}  // namespace sonarix::e2e
