#include "SearchService.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>  // Boost.Asio 1.74 needs std::exchange in awaitable.hpp before it.

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AccessKey.h"
#include "ByteRange.h"
#include "Catalogue.h"
#include "LinkHosts.h"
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
using local = asio::local::stream_protocol;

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

// Holds one listening socket of a protocol (TCP or Unix stream) and what its connections are.
template <class Protocol>
struct Listener {
  explicit Listener(asio::io_context& io) : acceptor(io) {}

  typename Protocol::acceptor acceptor;
  // Set for a TCP listener beyond loopback: its peers are checked and asked for the key.
  bool shared = false;
  std::string name;
};

// Holds the listening sockets, the threads' event loops and the site, which every connection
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
    allowedPeers_ = homeAddressRanges();
    allowedPeers_.insert(allowedPeers_.end(), settings_.allowedPeers.begin(),
                         settings_.allowedPeers.end());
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

  bool peerAllowed(const IpAddress& peer) const {
    return std::any_of(allowedPeers_.begin(), allowedPeers_.end(),
                       [&](const AddressRange& range) { return range.contains(peer); });
  }

  // Makes the site, whose default links name the first TCP listener's port, once the listeners
  // are known; the stand-in serves as setStandingIn() last said.
  void makeSite();

  template <class Protocol>
  void acceptNext(Listener<Protocol>& listener);

  // Counts a connection accepted; runs on the first loop, as every accept does.
  void connectionOpened() {
    ++openConnections_;
    if (settings_.idleExit.count() > 0) idleTimer_.cancel();
  }
  // Counts a connection ended, on whichever loop it ran; the last one arms the idle timer there.
  void connectionClosed() {
    if (--openConnections_ == 0 && settings_.idleExit.count() > 0 && !finished_)
      asio::post(io_, [this] { armIdleTimer(); });
  }
  void armIdleTimer();

  const Catalogue& catalogue_;
  ServiceSettings settings_;
  std::vector<AddressRange> allowedPeers_;
  // These outlive the loops, whose connections count themselves out as they go.
  std::atomic<int> openConnections_{0};
  std::atomic<bool> finished_{false};
  // The other loops outlive the first, because an accept pending there holds a socket of one of
  // them.
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  asio::io_context io_{1};
  std::size_t nextLoop_ = 0;
  std::vector<std::unique_ptr<Listener<tcp>>> tcpListeners_;
  std::vector<std::unique_ptr<Listener<local>>> localListeners_;
  asio::steady_timer acceptRetry_{io_};
  asio::steady_timer idleTimer_{io_};
  bool endedIdle_ = false;
  std::unique_ptr<Site> site_;
  // Holds what setStandingIn() asked, for a site made later.
  std::atomic<bool> standingIn_{false};
  std::unique_ptr<LinkHosts> linkHosts_;
  int port_ = 0;
  bool acceptFailed_ = false;
  bool loggedAcceptTrouble_ = false;

  std::mutex stateMutex_;
  enum class State { Idle, Running, Finished } state_ = State::Idle;
  bool stopRequested_ = false;
};

namespace {

// Formats an address as a Host header names it: an IPv6 one in brackets.
std::string hostForm(const asio::ip::address& address) {
  if (address.is_v6() && !address.to_v6().is_v4_mapped()) return "[" + address.to_string() + "]";
  if (address.is_v6())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

IpAddress ipAddressOf(const asio::ip::address& address) {
  if (address.is_v6()) return address.to_v6().to_bytes();
  return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
}

// Serves one client connection: reads a request within the deadline, answers it, and goes on
// while the connection is kept alive.
template <class Protocol>
class Session final : public std::enable_shared_from_this<Session<Protocol>> {
 public:
  Session(ServiceCore& service, const Listener<Protocol>& listener,
          typename Protocol::socket socket)
      : service_(service), shared_(listener.shared), stream_(std::move(socket)) {
    beast::error_code ignored;
    if constexpr (std::is_same_v<Protocol, tcp>) {
      stream_.socket().set_option(tcp::no_delay(true), ignored);
      peerAllowed_ = !shared_;
      const tcp::endpoint remote = stream_.socket().remote_endpoint(ignored);
      if (!ignored) {
        remote_ = remote.address().to_string();
        peerAllowed_ = !shared_ || service_.peerAllowed(ipAddressOf(remote.address()));
      }
      const tcp::endpoint reached = stream_.socket().local_endpoint(ignored);
      if (!ignored) {
        place_.address = hostForm(reached.address());
        place_.port = reached.port();
        place_.loopback = isLoopbackAddress(ipAddressOf(reached.address()));
      }
    } else {
      remote_ = "local";
      place_.localSocket = true;
    }
    service_.connectionOpened();
  }

  ~Session() {
    if (fd_ >= 0) ::close(fd_);
    service_.connectionClosed();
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
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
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
    // A shared listener answers a peer outside the ranges with 403 only, and a request without
    // the key with 401; the key is never logged.
    if (!peerAllowed_) {
      keepAlive_ = false;
      answer(site.refusal(403), false);
      return;
    }
    if (shared_ && !service_.settings_.accessKey.empty()) {
      const auto authorization = request.find(http::field::authorization);
      const std::string_view given =
          authorization == request.end()
              ? std::string_view()
              : bearerToken({authorization->value().data(), authorization->value().size()});
      if (!sameAccessKey(given, service_.settings_.accessKey)) {
        answer(site.refusal(401), request.method() == http::verb::head);
        return;
      }
    }
    const auto hostField = request.find(http::field::host);
    const std::string host = service_.linkHosts_->forRequest(
        hostField == request.end()
            ? std::string_view()
            : std::string_view(hostField->value().data(), hostField->value().size()),
        place_);
    if (request.version() != 10 && request.version() != 11) {
      keepAlive_ = false;
      answer(site.error(400, {}, host), false);
      return;
    }
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) {
      keepAlive_ = false;
      answer(site.error(405, {}, host), false);
      return;
    }
    const std::string_view path = target.substr(0, target.find('?'));
    Reply reply;
    try {
      if (target.size() > kMaxTargetBytes) {
        reply = site.error(414, {}, host);
      } else if (path == "/") {
        reply = site.home(host);
      } else if (path == "/search.php") {
        // The site reads the raw target: the program sends raw Windows-1251 bytes with "+"
        // between words.
        reply = site.search(target, host);
      } else if (path.starts_with("/chords/") && nineDigitNumber(path.substr(8))) {
        reply = site.chords(path.substr(8), host);
      } else if (const std::string_view id = audioId(path); !id.empty()) {
        reply = site.audio(id);
      } else {
        reply = site.error(404, {}, host);
      }
    } catch (const std::exception& e) {
      service_.log(std::string("error: ") + e.what());
      reply = site.error(500, {}, host);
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
    if (!reply_.authenticate.empty()) head_.set(http::field::www_authenticate, reply_.authenticate);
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
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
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
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t written) {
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
    stream_.socket().shutdown(asio::socket_base::shutdown_send, ignored);
    lingerUntil_ = std::chrono::steady_clock::now() + kLingerTimeout;
    drain();
  }

  void drain() {
    if (std::chrono::steady_clock::now() >= lingerUntil_) return closeConnection();
    chunk_.resize(16 * 1024);
    stream_.expires_at(lingerUntil_);
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->closeConnection();
                              self->drain();
                            });
  }

  void closeConnection() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::socket_base::shutdown_both, ignored);
    stream_.close();
  }

  void log(const std::string& what) const {
    if (!service_.settings_.log) return;
    service_.log(utcNow() + " " + (remote_.empty() ? "-" : remote_) + " " + what);
  }

  ServiceCore& service_;
  const bool shared_;
  bool peerAllowed_ = true;
  RequestPlace place_;
  beast::basic_stream<Protocol> stream_;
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

template <class Protocol>
void ServiceCore::acceptNext(Listener<Protocol>& listener) {
  listener.acceptor.async_accept(
      nextLoop(), [this, &listener](beast::error_code ec, typename Protocol::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
          loggedAcceptTrouble_ = false;
          auto session = std::make_shared<Session<Protocol>>(*this, listener, std::move(socket));
          asio::post(session->executor(), [session] { session->start(); });
          return acceptNext(listener);
        }
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory || ec.value() == ENFILE) {
          // Out of file descriptors, it waits a moment for connections to end rather than spin.
          if (!loggedAcceptTrouble_)
            log("sonarix-server: cannot take a new connection now: " + ec.message());
          loggedAcceptTrouble_ = true;
          acceptRetry_.expires_after(kAcceptRetry);
          acceptRetry_.async_wait([this, &listener](beast::error_code waitError) {
            if (!waitError) acceptNext(listener);
          });
          return;
        }
        if (ec == asio::error::connection_aborted || ec.value() == EPROTO || ec.value() == EPERM)
          return acceptNext(listener);
        log("sonarix-server: the listening socket failed: " + ec.message());
        acceptFailed_ = true;
        stopLoops();
      });
}

void ServiceCore::armIdleTimer() {
  if (openConnections_ > 0 || finished_) return;
  idleTimer_.expires_after(settings_.idleExit);
  idleTimer_.async_wait([this](beast::error_code ec) {
    if (ec || openConnections_ > 0) return;
    log("sonarix-server: no connection for " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(settings_.idleExit).count()) +
        " s, stopping");
    std::lock_guard lock(stateMutex_);
    endedIdle_ = true;
    stopRequested_ = true;
    stopLoops();
  });
}

void ServiceCore::makeSite() {
  std::string defaultHost = std::string(nameOfHost(kSearchServerHost));
  if (port_ == 0) {
    defaultHost = std::string(kSearchServerHost);
  } else if (port_ != 80) {
    defaultHost += ':';
    defaultHost += std::to_string(port_);
  }
  const std::string publicHost = settings_.publicHost.empty() ? defaultHost : settings_.publicHost;
  site_ = std::make_unique<Site>(catalogue_, publicHost, settings_.standIn);
  site_->setStandingIn(standingIn_);
  linkHosts_ =
      std::make_unique<LinkHosts>(defaultHost, settings_.publicHost, settings_.machineName);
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
  auto listener = std::make_unique<Listener<tcp>>(impl.io_);
  tcp::acceptor& acceptor = listener->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // The socket takes SO_REUSEADDR, never SO_REUSEPORT, which would let a second service share
  // the port unnoticed.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return 0;
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return 0;
  listener->shared = !isLoopbackAddress(ipAddressOf(bound.address()));
  listener->name = hostForm(bound.address()) + ":" + std::to_string(bound.port());
  if (impl.port_ == 0) impl.port_ = bound.port();
  impl.tcpListeners_.push_back(std::move(listener));
  impl.makeSite();
  return bound.port();
}

bool SearchService::adopt(int fd) {
  ServiceCore& impl = *impl_;
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return false;
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
    return false;
  sockaddr_storage address{};
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  beast::error_code ec;
  if (address.ss_family == AF_UNIX) {
    auto listener = std::make_unique<Listener<local>>(impl.io_);
    listener->acceptor.assign(local(), fd, ec);
    if (ec) return false;
    const local::endpoint bound = listener->acceptor.local_endpoint(ec);
    listener->name = ec ? std::string("a Unix socket") : bound.path();
    impl.localListeners_.push_back(std::move(listener));
  } else if (address.ss_family == AF_INET || address.ss_family == AF_INET6) {
    auto listener = std::make_unique<Listener<tcp>>(impl.io_);
    listener->acceptor.assign(address.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
    if (ec) return false;
    const tcp::endpoint bound = listener->acceptor.local_endpoint(ec);
    if (ec) {
      listener->acceptor.release(ec);
      return false;
    }
    listener->shared = !isLoopbackAddress(ipAddressOf(bound.address()));
    listener->name = hostForm(bound.address()) + ":" + std::to_string(bound.port());
    if (impl.port_ == 0) impl.port_ = bound.port();
    impl.tcpListeners_.push_back(std::move(listener));
  } else {
    return false;
  }
  impl.makeSite();
  return true;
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
  for (const auto& listener : impl.tcpListeners_) impl.acceptNext(*listener);
  for (const auto& listener : impl.localListeners_) impl.acceptNext(*listener);
  if (impl.settings_.idleExit.count() > 0) impl.armIdleTimer();
  std::vector<std::thread> workers;
  for (const auto& loop : impl.loops_) workers.emplace_back([&loop] { loop->run(); });
  impl.io_.run();
  for (std::thread& worker : workers) worker.join();
  impl.finished_ = true;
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

void SearchService::setStandingIn(bool standing) {
  impl_->standingIn_ = standing;
  if (impl_->site_) impl_->site_->setStandingIn(standing);
}

std::string SearchService::baseUrl() const {
  return impl_->site_ ? impl_->site_->baseUrl() : std::string{};
}

std::string SearchService::describeListeners() const {
  std::string names;
  const auto add = [&names](const std::string& name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  for (const auto& listener : impl_->tcpListeners_) add(listener->name);
  for (const auto& listener : impl_->localListeners_) add(listener->name);
  return names;
}

int SearchService::sharedPort() const {
  beast::error_code ec;
  for (const auto& listener : impl_->tcpListeners_)
    if (listener->shared) return listener->acceptor.local_endpoint(ec).port();
  return 0;
}

bool SearchService::listensOn(const std::string& host, int port) const {
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return false;
  for (const auto& listener : impl_->tcpListeners_) {
    const tcp::endpoint bound = listener->acceptor.local_endpoint(ec);
    if (!ec && bound.port() == port && ipAddressOf(bound.address()) == ipAddressOf(address))
      return true;
  }
  return false;
}

bool SearchService::endedIdle() const {
  std::lock_guard lock(impl_->stateMutex_);
  return impl_->endedIdle_;
}

}  // namespace sonarix
