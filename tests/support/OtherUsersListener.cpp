#include "support/OtherUsersListener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace sonarix::test {

bool OtherUsersListener::possible() {
  return ::geteuid() == 0;
}

OtherUsersListener::OtherUsersListener(const std::string& program, const std::string& address,
                                       int port) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe");
  }
  const std::string user = std::to_string(kUser);
  const std::string reuid = "--reuid=" + user;
  const std::string regid = "--regid=" + user;
  const std::string portText = std::to_string(port);
  const char* const arguments[] = {"setpriv",        reuid.c_str(),   regid.c_str(),
                                   "--clear-groups", program.c_str(), address.c_str(),
                                   portText.c_str(), nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a process with threads.
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp("setpriv", const_cast<char* const*>(arguments));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  const std::optional<std::string> line =
      pid_ > 0 ? nextLine(std::chrono::seconds(10)) : std::nullopt;
  if (!line || line->rfind("port ", 0) != 0) {
    end();
    throw std::runtime_error("the listener of another user does not listen on " + address +
                             " port " + portText);
  }
  port_ = std::stoi(line->substr(5));
}

OtherUsersListener::~OtherUsersListener() {
  end();
}

void OtherUsersListener::end() {
  // Its input's end would end it too, once it is done with a connection; and
  // should this process die, it ends that way.
  ::close(input_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(output_);
}

std::optional<long long> OtherUsersListener::nextConnection(std::chrono::milliseconds limit) {
  const std::optional<std::string> line = nextLine(limit);
  if (!line || line->rfind("received ", 0) != 0) return std::nullopt;
  return std::stoll(line->substr(9));
}

std::optional<std::string> OtherUsersListener::nextLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t lineEnd = pending_.find('\n');
    if (lineEnd != std::string::npos) {
      std::string line = pending_.substr(0, lineEnd);
      pending_.erase(0, lineEnd + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[] = {{output_, POLLIN, 0}};
    const int ready = ::poll(fds, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, std::size_t(n));
  }
}

}  // namespace sonarix::test
