#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sonarix::test {

namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr int kRequestWaitMs = 10000;
constexpr size_t kStreamBlock = 64 * 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Sends all of `bytes`, and gives up when the server stops, so that a client
// that no longer reads cannot hold up the server's destruction.
bool sendAll(int connection, const char* bytes, size_t size, int wake) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(connection, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd fds[] = {{connection, POLLOUT, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents & POLLIN) return false;
  }
  return true;
}

bool sendAll(int connection, const std::string& bytes, int wake) {
  return sendAll(connection, bytes.data(), bytes.size(), wake);
}

// Sends `length` bytes (negative: until the client goes away) of `pattern`
// repeated, from one block of whole repeats.
bool sendStream(int connection, const std::string& pattern, long long length, int wake) {
  if (pattern.empty()) return true;
  std::string block;
  const size_t repeats = std::max<size_t>(1, kStreamBlock / pattern.size());
  block.reserve(repeats * pattern.size());
  for (size_t i = 0; i < repeats; ++i) block += pattern;
  for (long long left = length; length < 0 || left > 0;) {
    const size_t size =
        length < 0 ? block.size() : size_t(std::min(left, static_cast<long long>(block.size())));
    if (!sendAll(connection, block.data(), size, wake)) return false;
    left -= static_cast<long long>(size);
  }
  return true;
}

}  // namespace

std::string LoopbackServer::Request::header(const std::string& name) const {
  const std::string lowered = lower(raw);
  const std::string key = "\r\n" + lower(name) + ":";
  const size_t at = lowered.find(key);
  if (at == std::string::npos) return {};
  size_t from = at + key.size();
  const size_t end = raw.find("\r\n", from);
  while (from < end && (raw[from] == ' ' || raw[from] == '\t')) ++from;
  return raw.substr(from, end - from);
}

std::string LoopbackServer::Request::pathAndQuery() const {
  const size_t scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  const size_t path = target.find('/', scheme + 3);
  return path == std::string::npos ? std::string("/") : target.substr(path);
}

std::string LoopbackServer::Request::path() const {
  const std::string whole = pathAndQuery();
  return whole.substr(0, whole.find('?'));
}

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(int port)
    : defaultAnswer_(
          std::make_shared<const ScriptedAnswer>(ScriptedAnswer::status(404, "<html>404</html>"))) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ >= 0 && port != 0) {
    // A fixed port must be free again at once after an earlier test's run.
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server socket on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(errno));
  port_ = ntohs(address.sin_port);
  beginAccepting();
}

LoopbackServer::LoopbackServer(const UnixSocket& socket)
    : defaultAnswer_(
          std::make_shared<const ScriptedAnswer>(ScriptedAnswer::status(404, "<html>404</html>"))) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.path.size() >= sizeof address.sun_path)
    throw std::runtime_error("Unix socket path too long: " + socket.path);
  std::memcpy(address.sun_path, socket.path.c_str(), socket.path.size() + 1);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("loopback server socket at " + socket.path + ": " +
                             std::strerror(errno));
  socketPath_ = socket.path;
  beginAccepting();
}

void LoopbackServer::beginAccepting() {
  if (::pipe(wake_) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
  ::fcntl(release_[0], F_SETFL, O_NONBLOCK);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  changed_.notify_all();
  acceptor_.join();
  for (auto& connection : connections_) connection.thread.join();
  ::close(listener_);
  for (int fd : {wake_[0], wake_[1], release_[0], release_[1]}) ::close(fd);
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

std::string LoopbackServer::authority() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const {
  return "http://" + authority() + pathAndQuery;
}

void LoopbackServer::answer(const std::string& path, ScriptedAnswer answer) {
  const std::lock_guard lock(mutex_);
  answers_[path] = std::make_shared<const ScriptedAnswer>(std::move(answer));
}

void LoopbackServer::forget(const std::string& path) {
  const std::lock_guard lock(mutex_);
  answers_.erase(path);
}

void LoopbackServer::setDefaultAnswer(ScriptedAnswer answer) {
  const std::lock_guard lock(mutex_);
  defaultAnswer_ = std::make_shared<const ScriptedAnswer>(std::move(answer));
  makeDefaultAnswer_ = nullptr;
}

void LoopbackServer::setDefaultAnswer(AnswerMaker make) {
  const std::lock_guard lock(mutex_);
  makeDefaultAnswer_ = std::move(make);
}

void LoopbackServer::release(int blocks) {
  const std::string bytes(size_t(std::max(blocks, 0)), '\0');
  (void)!::write(release_[1], bytes.data(), bytes.size());
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackServer::requestCount() const {
  const std::lock_guard lock(mutex_);
  return requests_.size();
}

bool LoopbackServer::received(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(requests_.begin(), requests_.end(),
                     [&](const Request& request) { return request.path() == path; });
}

size_t LoopbackServer::requestsReceived() const {
  const std::lock_guard lock(mutex_);
  return requestsReceived_;
}

void LoopbackServer::clearRequests() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

bool LoopbackServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

int LoopbackServer::clientClosures() const {
  const std::lock_guard lock(mutex_);
  return clientClosures_;
}

bool LoopbackServer::waitForClientClosures(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return clientClosures_ >= count; });
}

void LoopbackServer::acceptLoop() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The threads of connections that are over are joined, so that a long run
    // does not pile them up.
    std::erase_if(connections_, [](Connection& c) {
      if (!*c.done) return false;
      c.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, connection, done] {
                              serve(connection);
                              *done = true;
                            }),
                            done});
  }
}

void LoopbackServer::serve(int connection) {
  Request request;
  const bool read = readRequest(connection, request);
  std::shared_ptr<const ScriptedAnswer> answer;
  {
    const std::lock_guard lock(mutex_);
    if (!request.raw.empty()) {
      requests_.push_back(request);
      ++requestsReceived_;
    }
    if (read) answer = answerFor(request);
  }
  changed_.notify_all();
  bool reset = false;
  if (read) {
    for (const auto& step : answer->steps()) {
      bool goOn = true;
      switch (step.kind) {
        case ScriptedAnswer::Step::Kind::Send:
          goOn = sendAll(connection, step.bytes, wake_[0]);
          break;
        case ScriptedAnswer::Step::Kind::Pause:
          goOn = wait(connection, step.milliseconds, false);
          break;
        case ScriptedAnswer::Step::Kind::AwaitRelease:
          goOn = wait(connection, -1, true);
          break;
        case ScriptedAnswer::Step::Kind::Stall:
          wait(connection, -1, false);
          goOn = false;
          break;
        case ScriptedAnswer::Step::Kind::Stream:
          goOn = sendStream(connection, step.bytes, step.length, wake_[0]);
          break;
        case ScriptedAnswer::Step::Kind::Trickle:
          for (const char& byte : step.bytes) {
            goOn = wait(connection, step.milliseconds, false) &&
                   sendAll(connection, &byte, 1, wake_[0]);
            if (!goOn) break;
          }
          break;
        case ScriptedAnswer::Step::Kind::Reset: {
          const linger abortive{1, 0};
          ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
          reset = true;
          goOn = false;
          break;
        }
      }
      if (!goOn) break;
    }
  }
  if (!reset) ::shutdown(connection, SHUT_WR);
  ::close(connection);
}

bool LoopbackServer::readRequest(int connection, Request& request) {
  char buffer[4096];
  for (;;) {
    pollfd fds[] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, kRequestWaitMs) <= 0 || stopping_) return false;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.raw.append(buffer, size_t(n));
    const size_t end = request.raw.find("\r\n\r\n");
    if (end != std::string::npos) {
      request.raw.resize(end + 4);
      request.complete = true;
      request.line = request.raw.substr(0, request.raw.find("\r\n"));
      const size_t first = request.line.find(' ');
      const size_t second = request.line.find(' ', first + 1);
      if (first != std::string::npos)
        request.target = request.line.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      return true;
    }
    if (request.raw.size() > kMaxRequest) return false;
  }
}

bool LoopbackServer::wait(int connection, int milliseconds, bool forRelease) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int timeout = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      timeout = int(left.count());
    }
    pollfd fds[] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}, {release_[0], POLLIN, 0}};
    const nfds_t count = forRelease ? 3 : 2;
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) return false;
    if (stopping_) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char byte;
      const ssize_t n = ::recv(connection, &byte, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        noteClientClosed();
        return false;
      }
    }
    if (forRelease && (fds[2].revents & POLLIN)) {
      char byte;
      if (::read(release_[0], &byte, 1) == 1) return true;
    }
  }
}

void LoopbackServer::noteClientClosed() {
  {
    const std::lock_guard lock(mutex_);
    ++clientClosures_;
  }
  changed_.notify_all();
}

std::shared_ptr<const ScriptedAnswer> LoopbackServer::answerFor(const Request& request) const {
  const std::string pathAndQuery = request.pathAndQuery();
  if (const auto found = answers_.find(pathAndQuery); found != answers_.end()) return found->second;
  if (const auto found = answers_.find(request.path()); found != answers_.end())
    return found->second;
  if (makeDefaultAnswer_)
    return std::make_shared<const ScriptedAnswer>(makeDefaultAnswer_(request));
  return defaultAnswer_;
}

}  // namespace sonarix::test
