#include "support/XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sonarix::test {

namespace {

constexpr int kStartTimeoutMs = 20000;

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Starts args[0] from PATH with its output silenced; fdForChild, if given, becomes the
// child's fd 3. The child is ended with this process, should the test die before it.
pid_t spawn(const std::vector<std::string>& args, int fdForChild = -1) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (fdForChild >= 0) dup2(fdForChild, 3);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Reads from fd until a line ends, waiting at most kStartTimeoutMs for each part.
std::string readLine(int fd, const std::string& what) {
  std::string line;
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, kStartTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(what + " did not start in time");
    char buffer[64];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error(what + " ended before it was ready");
    line.append(buffer, static_cast<size_t>(got));
  }
  line.pop_back();
  return line;
}

}  // namespace

XvfbSession::XvfbSession(int width, int height, WindowManager windowManager) {
  char dirTemplate[] = "/tmp/sonarix-xvfb-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) throw std::runtime_error("cannot make a directory");
  runDir_ = dirTemplate;
  try {
    // Xvfb writes the display number it took to fd 3 once it accepts clients.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("cannot make a pipe");
    Fd displayRead{pipeFds[0]};
    {
      Fd displayWrite{pipeFds[1]};
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
                      displayWrite.fd);
    }
    display_ = ":" + readLine(displayRead.fd, "Xvfb");
    setenv("DISPLAY", display_.c_str(), 1);
    if (windowManager == WindowManager::kNone) return;

    // openbox runs its start-up command once it manages the screen; the command
    // writes to a FIFO that this process waits on.
    const std::string fifo = runDir_ + "/wm-ready";
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    const Fd ready{open(fifo.c_str(), O_RDONLY | O_NONBLOCK)};
    if (ready.fd < 0) throw std::runtime_error("cannot open the FIFO");
    windowManager_ =
        spawn({"openbox", "--sm-disable", "--startup", "sh -c 'echo ready > " + fifo + "'"});
    readLine(ready.fd, "openbox");
  } catch (...) {
    stop(windowManager_);
    stop(server_);
    std::error_code ignored;
    std::filesystem::remove_all(runDir_, ignored);
    throw;
  }
}

XvfbSession::~XvfbSession() {
  stop(windowManager_);
  stop(server_);
  std::error_code ignored;
  std::filesystem::remove_all(runDir_, ignored);
}

void XvfbSession::stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

}  // namespace sonarix::test
