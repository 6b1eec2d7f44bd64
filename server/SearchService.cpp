#include "SearchService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>  // Boost.Asio 1.74 needs std::exchange in awaitable.hpp before it.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ByteRange.h"
#include "Catalogue.h"
#include "SearchServer.h"
#include "Site.h"
#include "TextFunctions.h"

// Boost.Beast serves the requests so that a slow client holds no thread: every connection is a
// few asynchronous operations on a handful of threads, a waiting client costs a socket, a timer
// and a buffer, and the stream's deadline covers the whole read of a request however the bytes
// trickle in, which is the 10-second rule for a whole head. A server that gives each connection
// a thread of a fixed pool while the client sends its request (cpp-httplib), or whose time-out
// restarts with every byte (cpp-httplib, GNU libmicrohttpd), lets a few clients that drip their
// heads a byte a second hold every thread and stop the searches.

namespace sonarix {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kLoggedTargetBytes = 300;
// These limit the target read as one (a longer one gets 414) and the request head.
constexpr std::size_t kMaxTargetBytes = 8192;
constexpr std::uint32_t kMaxHeadBytes = 64 * 1024;
constexpr std::uint64_t kMaxBodyBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;
// Drops a client that takes longer than this to take one piece of an answer.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// After an error answer the service reads and drops the rest of a refused request for at most
// this long, so that closing with unread bytes does not reset the connection before the answer
// lands.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// Writes the target as one printable line: bytes outside printable ASCII as \xNN, cut when long.
std::string printableTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < target.size() && i < kLoggedTargetBytes; ++i) {
    const auto byte = static_cast<unsigned char>(target[i]);
    if (byte > 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (target.size() > kLoggedTargetBytes) out += "...(" + std::to_string(target.size()) + " bytes)";
  return out;
}

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Reads a number of at most nine digits, which always fits an int.
std::optional<int> nineDigitNumber(std::string_view text) {
  if (text.size() > 9) return std::nullopt;
  return parseNumber<int>(text);
}

// Reads the song number of an audio path: "/audio/12.mp3" -> "12"; gives nothing when the path
// is not of that form.
std::string_view audioId(std::string_view path) {
  constexpr std::string_view kAudioPrefix = "/audio/";
  if (!path.starts_with(kAudioPrefix)) return {};
  const std::string_view rest = path.substr(kAudioPrefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 9) return {};
  const std::string_view type = rest.substr(dot + 1);
  if (type.empty() || type.size() > 5 || !std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      }))
    return {};
  const std::string_view id = rest.substr(0, dot);
  return nineDigitNumber(id) ? id : std::string_view{};
}

}  // namespace

// Holds the listening socket, the threads' event loops and the site, which every connection
// shares.
class ServiceCore final {
 public:
  ServiceCore(const Catalogue& catalogue, ServiceSettings settings)
      : catalogue_(catalogue), settings_(std::move(settings)) {
    int threads = settings_.threads;
    if (threads <= 0) threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    // Each thread runs an event loop of its own and each connection stays on one of them, so that
    // a request and its answer never wait for another thread to wake up (on a busy machine that
    // costs more than the search). A waiting client costs no thread, so a slow one holds none.
    for (int i = 1; i < threads; ++i) {
      loops_.push_back(std::make_unique<asio::io_context>(1));
      keepRunning_.push_back(asio::make_work_guard(*loops_.back()));
    }
  }

  // Picks the loop of the next connection: the first (which also accepts), then the others in
  // turn.
  asio::io_context& nextLoop() {
    const std::size_t turn = nextLoop_++ % (loops_.size() + 1);
    return turn == 0 ? io_ : *loops_[turn - 1];
  }

  void stopLoops() {
    io_.stop();
    for (const auto& loop : loops_) loop->stop();
  }

  void log(std::string_view line) const {
    if (settings_.log) settings_.log(line);
  }

  void acceptNext();

  const Catalogue& catalogue_;
  ServiceSettings settings_;
  // The other loops outlive the first, because an accept pending there holds a socket of one of
  // them.
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  asio::io_context io_{1};
  std::size_t nextLoop_ = 0;
  tcp::acceptor acceptor_{io_};
  asio::steady_timer acceptRetry_{io_};
  std::unique_ptr<Site> site_;
  int port_ = 0;
  bool acceptFailed_ = false;
  bool loggedAcceptTrouble_ = false;

  std::mutex stateMutex_;
  enum class State { Idle, Running, Finished } state_ = State::Idle;
  bool stopRequested_ = false;
};

namespace {

// Serves one client connection: reads a request within the deadline, answers it, and goes on
// while the connection is kept alive.
class Session final : public std::enable_shared_from_this<Session> {
 public:
  Session(ServiceCore& service, tcp::socket socket)
      : service_(service), stream_(std::move(socket)) {
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    const tcp::endpoint remote = stream_.socket().remote_endpoint(ignored);
    if (!ignored) remote_ = remote.address().to_string();
  }

  ~Session() {
    if (fd_ >= 0) ::close(fd_);
  }

  void start() { readRequest(); }
  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  void readRequest() {
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(service_.settings_.headTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == beast::error::timeout) {
      // A kept-alive connection that stays quiet just ends; a client in the middle of a request
      // is dropped.
      if (buffer_.size() > 0 || parser_->got_some())
        log("\"-\" 408 0 (dropped: no whole request within " +
            std::to_string(service_.settings_.headTimeout.count()) + " ms)");
      closeConnection();
      return;
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == asio::error::broken_pipe) {
      closeConnection();
      return;
    }
    if (ec) {
      // A request that cannot be read gets an error page, then the connection ends.
      int status = 400;
      if (ec == http::error::header_limit) {
        const auto data = buffer_.cdata();
        const std::string_view seen(static_cast<const char*>(data.data()), data.size());
        status = seen.find("\r\n") == std::string_view::npos ? 414 : 431;
      } else if (ec == http::error::body_limit) {
        status = 413;
      }
      keepAlive_ = false;
      requestLine_ = "-";
      answer(service_.site_->error(status == 431 || status == 413 ? 400 : status), false);
      return;
    }
    handle(parser_->release());
  }

  void handle(const http::request<http::string_body>& request) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view method(request.method_string().data(), request.method_string().size());
    requestLine_ = std::string(method) + " " + printableTarget(target) + " HTTP/" +
                   std::to_string(request.version() / 10) + "." +
                   std::to_string(request.version() % 10);
    keepAlive_ = request.keep_alive();
    const Site& site = *service_.site_;
    if (request.version() != 10 && request.version() != 11) {
      keepAlive_ = false;
      answer(site.error(400), false);
      return;
    }
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) {
      keepAlive_ = false;
      answer(site.error(405), false);
      return;
    }
    const std::string_view path = target.substr(0, target.find('?'));
    Reply reply;
    try {
      if (target.size() > kMaxTargetBytes) {
        reply = site.error(414);
      } else if (path == "/") {
        reply = site.home();
      } else if (path == "/search.php") {
        // The site reads the raw target: the program sends raw Windows-1251 bytes with "+"
        // between words.
        reply = site.search(target);
      } else if (path.starts_with("/chords/") && nineDigitNumber(path.substr(8))) {
        reply = site.chords(path.substr(8));
      } else if (const std::string_view id = audioId(path); !id.empty()) {
        reply = site.audio(id);
      } else {
        reply = site.error(404);
      }
    } catch (const std::exception& e) {
      service_.log(std::string("error: ") + e.what());
      reply = site.error(500);
    }
    const auto range = request.find(http::field::range);
    if (reply.ranges && range != request.end()) rangeHeader_ = std::string(range->value());
    answer(std::move(reply), head);
  }

  // Sends the head of the answer, then its body from memory or from the file.
  void answer(Reply reply, bool headOnly) {
    reply_ = std::move(reply);
    std::uint64_t size = reply_.body.size();
    if (!reply_.file.empty()) {
      fd_ = ::open(reply_.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        service_.log("error: cannot open " + reply_.file + " to send it");
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        reply_ = service_.site_->error(404, "Файл недоступен.");
        size = reply_.body.size();
      } else {
        size = static_cast<std::uint64_t>(info.st_size);
      }
    }

    head_ = {};
    // The answer names the highest version the service speaks, whatever the request's (RFC 9110
    // 6.2).
    head_.version(11);
    head_.result(static_cast<unsigned>(reply_.status));
    head_.set(http::field::content_type, reply_.contentType);
    offset_ = 0;
    remaining_ = size;
    if (reply_.ranges) {
      head_.set(http::field::accept_ranges, "bytes");
      if (!rangeHeader_.empty()) {
        const RangeRequest range = parseRange(rangeHeader_, size);
        if (range.kind == RangeRequest::Kind::Part) {
          head_.result(http::status::partial_content);
          head_.set(http::field::content_range, contentRange(range, size));
          offset_ = range.range.first;
          remaining_ = range.range.size();
        } else if (range.kind == RangeRequest::Kind::Unsatisfiable) {
          head_.result(http::status::range_not_satisfiable);
          head_.set(http::field::content_range, contentRange(range, size));
          head_.set(http::field::content_type, "text/plain");
          remaining_ = 0;
        }
      }
    }
    head_.content_length(remaining_);
    head_.keep_alive(keepAlive_);
    log("\"" + requestLine_ + "\" " + std::to_string(head_.result_int()) + " " +
        std::to_string(remaining_));
    if (headOnly) remaining_ = 0;

    serializer_.emplace(head_);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *serializer_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->closeConnection();
                        self->writeBody();
                      });
  }

  void writeBody() {
    if (remaining_ == 0) return finish();
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kChunkBytes));
    asio::const_buffer piece;
    if (fd_ >= 0) {
      chunk_.resize(n);
      // This reads the page cache; a library disk that stalls stalls this one connection's
      // thread.
      const ssize_t got = ::pread(fd_, chunk_.data(), n, static_cast<off_t>(offset_));
      if (got <= 0) {
        service_.log("error: " + reply_.file + " changed while it was being sent");
        return closeConnection();
      }
      piece = asio::buffer(chunk_.data(), static_cast<std::size_t>(got));
    } else {
      piece = asio::buffer(reply_.body.data() + offset_, n);
    }
    stream_.expires_after(kWriteTimeout);
    asio::async_write(stream_, piece,
                      [self = shared_from_this()](beast::error_code ec, std::size_t written) {
                        if (ec) return self->closeConnection();
                        self->offset_ += written;
                        self->remaining_ -= written;
                        self->writeBody();
                      });
  }

  void finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    reply_ = {};
    rangeHeader_.clear();
    if (keepAlive_) return readRequest();
    linger();
  }

  // Ends the answer, then reads what the client still sends until it closes, briefly.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lingerUntil_ = std::chrono::steady_clock::now() + kLingerTimeout;
    drain();
  }

  void drain() {
    if (std::chrono::steady_clock::now() >= lingerUntil_) return closeConnection();
    chunk_.resize(16 * 1024);
    stream_.expires_at(lingerUntil_);
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->closeConnection();
                              self->drain();
                            });
  }

  void closeConnection() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void log(const std::string& what) const {
    if (!service_.settings_.log) return;
    service_.log(utcNow() + " " + (remote_.empty() ? "-" : remote_) + " " + what);
  }

  ServiceCore& service_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string remote_;
  std::string requestLine_ = "-";
  std::string rangeHeader_;
  bool keepAlive_ = false;

  Reply reply_;
  http::response<http::empty_body> head_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_ = 0;
  std::vector<char> chunk_;
  std::chrono::steady_clock::time_point lingerUntil_;
};

}  // namespace

void ServiceCore::acceptNext() {
  acceptor_.async_accept(nextLoop(), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      loggedAcceptTrouble_ = false;
      auto session = std::make_shared<Session>(*this, std::move(socket));
      asio::post(session->executor(), [session] { session->start(); });
      return acceptNext();
    }
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory || ec.value() == ENFILE) {
      // Out of file descriptors, it waits a moment for connections to end rather than spin.
      if (!loggedAcceptTrouble_)
        log("sonarix-server: cannot take a new connection now: " + ec.message());
      loggedAcceptTrouble_ = true;
      acceptRetry_.expires_after(kAcceptRetry);
      acceptRetry_.async_wait([this](beast::error_code waitError) {
        if (!waitError) acceptNext();
      });
      return;
    }
    if (ec == asio::error::connection_aborted || ec.value() == EPROTO || ec.value() == EPERM)
      return acceptNext();
    log("sonarix-server: the listening socket failed: " + ec.message());
    acceptFailed_ = true;
    stopLoops();
  });
}

namespace {

// Finds the colon before the port of "host:port" or "[::1]:port"; npos when there is no port.
std::size_t portColon(std::string_view host) {
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (bracket != std::string_view::npos && colon != std::string_view::npos && colon < bracket)
    return std::string_view::npos;
  return colon;
}

}  // namespace

int portOfHost(std::string_view host) {
  const std::size_t colon = portColon(host);
  if (colon == std::string_view::npos) return 80;
  const std::optional<int> port = parseNumber<int>(host.substr(colon + 1));
  if (!port || *port <= 0 || *port > 65535) return 80;
  return *port;
}

std::string_view nameOfHost(std::string_view host) {
  return host.substr(0, portColon(host));
}

SearchService::SearchService(const Catalogue& catalogue, ServiceSettings settings)
    : impl_(std::make_unique<ServiceCore>(catalogue, std::move(settings))) {}

SearchService::~SearchService() = default;

int SearchService::bind(const std::string& host, int port) {
  ServiceCore& impl = *impl_;
  beast::error_code ec;
  tcp::resolver resolver(impl.io_);
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) return 0;
  const tcp::endpoint endpoint = *endpoints.begin();
  impl.acceptor_.open(endpoint.protocol(), ec);
  // The socket takes SO_REUSEADDR, never SO_REUSEPORT, which would let a second service share
  // the port unnoticed.
  if (!ec) impl.acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl.acceptor_.bind(endpoint, ec);
  if (!ec) impl.acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    impl.acceptor_.close(ignored);
    return 0;
  }
  impl.port_ = impl.acceptor_.local_endpoint(ec).port();
  std::string publicHost = impl.settings_.publicHost;
  if (publicHost.empty()) {
    publicHost = std::string(nameOfHost(SearchServerHost));
    if (impl.port_ != 80) {
      publicHost += ':';
      publicHost += std::to_string(impl.port_);
    }
  }
  impl.site_ = std::make_unique<Site>(impl.catalogue_, std::move(publicHost));
  return impl.port_;
}

bool SearchService::run() {
  ServiceCore& impl = *impl_;
  {
    std::lock_guard lock(impl.stateMutex_);
    if (impl.stopRequested_ || !impl.site_) {
      impl.state_ = ServiceCore::State::Finished;
      return impl.stopRequested_;
    }
    impl.state_ = ServiceCore::State::Running;
  }
  impl.acceptNext();
  std::vector<std::thread> workers;
  for (const auto& loop : impl.loops_) workers.emplace_back([&loop] { loop->run(); });
  impl.io_.run();
  for (std::thread& worker : workers) worker.join();
  std::lock_guard lock(impl.stateMutex_);
  impl.state_ = ServiceCore::State::Finished;
  return !impl.acceptFailed_ || impl.stopRequested_;
}

void SearchService::stop() {
  ServiceCore& impl = *impl_;
  std::lock_guard lock(impl.stateMutex_);
  if (impl.stopRequested_) return;
  impl.stopRequested_ = true;
  // Stopping is safe before run() too: a stopped io_context's run() returns at once.
  if (impl.state_ == ServiceCore::State::Running) impl.stopLoops();
}

std::string SearchService::baseUrl() const {
  return impl_->site_ ? impl_->site_->baseUrl() : std::string{};
}

}  // namespace sonarix
