/*
 * Starts a program, in a host's namespaces if one is given, and collects its standard output and
 * standard error through one pipe. The constructor prepares arguments, environment and descriptors
 * before fork. nextLine() is the one reader of the pipe; lineWith() and waitForExit() go through
 * it, so lines they pass over land in seen_, from which runProgram() builds its result. Output is
 * read only during these calls, so a program that fills the pipe blocks until one runs.
 */
#include "support/homenet/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "support/homenet/HostNamespaces.h"

extern char** environ;

namespace sonarix::homenet {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
  // Held at 0 because poll() takes a negative timeout as no limit.
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// Writes "NAME=" and the number into the buffer, with only calls a child after fork may make.
void writeNumberVariable(char* buffer, std::size_t size, const char* name, long number) {
  std::size_t at = 0;
  for (const char* c = name; *c != '\0' && at + 1 < size; ++c) buffer[at++] = *c;
  // Digits come out lowest first: 407 is stored as 7, 0, 4 and copied back in reverse.
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 23);
  while (count > 0 && at + 1 < size) buffer[at++] = digits[--count];
  buffer[at] = '\0';
}

}  // namespace

HostProcess::HostProcess(ProcessOptions options) {
  if (options.argv.empty()) throw std::invalid_argument("no program to start");
  // Everything the child needs is made before fork: after it, the child makes only system calls.
  std::vector<std::string> entries;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited LISTEN_ variables would describe sockets this program was not given. Names in
    // options.environment are dropped too, so that the new value is the sole entry.
    bool dropped = name == "LISTEN_FDS" || name == "LISTEN_PID" || name == "LISTEN_FDNAMES";
    for (const std::string& unset : options.unset) dropped = dropped || unset == name;
    for (const auto& [set, value] : options.environment) dropped = dropped || set == name;
    if (!dropped) entries.push_back(entry);
  }
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  const std::size_t sockets = options.systemdSockets.size();
  if (sockets > 0) entries.push_back("LISTEN_FDS=" + std::to_string(sockets));
  // LISTEN_PID must hold the child's own pid, known only after fork; envp points at this buffer
  // and the child fills it before exec.
  std::array<char, 48> listenPid{};
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  if (sockets > 0) envp.push_back(listenPid.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& arg : options.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const HostNamespaces namespaces(options.host);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2() failed");
  int inputFds[2] = {-1, -1};
  // A program that ends before it reads its input makes write() fail rather than end the test;
  // the programs themselves start with SIGPIPE as ever.
  if (options.input) ::signal(SIGPIPE, SIG_IGN);
  if (options.input && ::pipe2(inputFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw std::runtime_error("pipe2() failed");
  }
  // The sockets go to descriptors 3… in the child; they are first lifted above any of those.
  std::vector<int> lifted;
  // With 2 sockets the copies start at 21, clear of targets 3 and 4; otherwise placing one could
  // overwrite another not yet placed.
  for (const int fd : options.systemdSockets)
    lifted.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(3 + sockets + 16)));

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // The program dies with the test, however the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGPIPE, SIG_DFL);
    // Done before /dev/null is opened and the program looked up, so both are found in the host's
    // mount namespace.
    if (!namespaces.enter()) ::_exit(126);
    const int in = inputFds[0] >= 0 ? inputFds[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    for (std::size_t i = 0; i < lifted.size(); ++i)
      ::dup2(lifted[i], static_cast<int>(3 + i));  // dup2 clears FD_CLOEXEC on the copy
    ::syscall(SYS_close_range, 3 + sockets, ~0U, 0);
    if (sockets > 0)
      writeNumberVariable(listenPid.data(), listenPid.size(), "LISTEN_PID=", ::getpid());
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent drops the child's ends; with the output's write end still open here, reading would
  // never reach end of file.
  for (const int fd : lifted) ::close(fd);
  ::close(pipeFds[1]);
  output_ = pipeFds[0];
  if (inputFds[0] >= 0) ::close(inputFds[0]);
  input_ = inputFds[1];
  if (pid_ < 0) {
    ::close(output_);
    closeInput();
    throw std::runtime_error("fork() failed");
  }
}

HostProcess::~HostProcess() {
  // The group kill reaches the program's own children as well; the second kill covers a child that
  // has not yet made its group.
  if (pid_ > 0 && !exited_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
  closeInput();
}

std::optional<std::string> HostProcess::nextLine(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      seen_.push_back(line);
      return line;
    }
    if (closed_) return std::nullopt;
    pollfd p{output_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(leftUntil(deadline).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A last line without a line break gets one here, so the next pass returns it before nullopt.
    if (n <= 0) {
      closed_ = true;
      if (!buffer_.empty()) buffer_ += '\n';
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> HostProcess::lineWith(std::string_view text,
                                                 std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (const std::optional<std::string> line = nextLine(leftUntil(deadline)))
    if (line->find(text) != std::string::npos) return line;
  return std::nullopt;
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Reading the output to its end doubles as the wait: it ends when the program does, or when
  // the last program holding the pipe does.
  while (nextLine(leftUntil(deadline))) {
  }
  if (!closed_) return std::nullopt;
  // A program may close its output before it exits. The pidfd turns readable at the exit, which
  // allows a wait with a time limit.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(leftUntil(deadline).count()));
    ::close(pidfd);
  }
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  // Keeps the destructor from signalling a pid that has been collected and may be in use again.
  exited_ = true;
  // A death by signal is reported as shells do: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void HostProcess::sendSignal(int signal) const {
  ::kill(pid_, signal);
}

bool HostProcess::write(std::string_view bytes) const {
  // A pipe may take only part of the bytes, so the rest is sent in further rounds.
  while (!bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void HostProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::pair<std::optional<int>, std::string> runProgram(ProcessOptions options,
                                                      std::chrono::milliseconds timeout) {
  HostProcess process(std::move(options));
  // On a timeout the status is empty, the output holds the lines read so far, and the destructor
  // of process kills the program.
  const std::optional<int> status = process.waitForExit(timeout);
  std::string output;
  for (const std::string& line : process.seen()) output += line + "\n";
  return {status, output};
}

}  // namespace sonarix::homenet
