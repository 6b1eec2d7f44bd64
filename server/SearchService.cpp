#include "SearchService.h"

#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <ctime>

#include "Catalogue.h"
#include "Site.h"
#include "SearchServer.h"

namespace sonarix {

namespace {

constexpr std::size_t LoggedTargetBytes = 300;
constexpr time_t KeepAliveSeconds = 2;

// The target as one printable line: bytes outside printable ASCII as \xNN, cut when long.
std::string PrintableTarget(std::string_view target) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < target.size() && i < LoggedTargetBytes; ++i) {
    const auto byte = static_cast<unsigned char>(target[i]);
    if (byte > 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += Hex[byte >> 4];
      out += Hex[byte & 0xF];
    }
  }
  if (target.size() > LoggedTargetBytes) out += "...(" + std::to_string(target.size()) + " bytes)";
  return out;
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void Answer(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

int PortOfHost(std::string_view host) {
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return 80;
  int port = 0;
  const std::string_view digits = host.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc{} || end != digits.data() + digits.size() || port <= 0 || port > 65535) return 80;
  return port;
}

std::string_view NameOfHost(std::string_view host) {
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return host;
  return host.substr(0, colon);
}

SearchService::SearchService(const Catalogue& catalogue, ServiceSettings settings)
    : catalogue_(catalogue), settings_(std::move(settings)), server_(std::make_unique<httplib::Server>()) {
  httplib::Server& server = *server_;
  // A request line the library cannot read gets its 400 and then, as no HTTP version
  // was read, the connection is kept open for a next request: keep that wait short so
  // broken clients do not hold the worker threads.
  server.set_keep_alive_timeout(KeepAliveSeconds);
  // A page goes out as header and body in two writes; without this a kept-alive
  // connection waits for the delayed acknowledgement of the first (about 40 ms).
  server.set_tcp_nodelay(true);
  server.Get("/", [this](const httplib::Request&, httplib::Response& res) { Answer(res, site_->Home()); });
  server.Get(R"(/search\.php)", [this](const httplib::Request& req, httplib::Response& res) {
    // The raw target: the library's own reading of the query turns "+" into spaces and
    // mixes up percent escapes with the raw Windows-1251 bytes the program sends.
    Answer(res, site_->Search(req.target));
  });
  server.Get(R"(/chords/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
    Answer(res, site_->Chords(req.matches[1].str()));
  });
  server.Get(R"(/audio/(\d{1,9})\.wav)", [this](const httplib::Request& req, httplib::Response& res) {
    Answer(res, site_->Audio(req.matches[1].str()));
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Answer(res, site_->Error(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          Log(std::string("error: ") + e.what());
        } catch (...) {
          Log("error: unknown exception");
        }
        Answer(res, site_->Error(500));
      });
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (!settings_.log) return;
    const std::string request = req.method.empty()
                                    ? std::string("-")
                                    : req.method + " " + PrintableTarget(req.target) + " " + req.version;
    Log(UtcNow() + " " + (req.remote_addr.empty() ? "-" : req.remote_addr) + " \"" + request + "\" " +
        std::to_string(res.status) + " " + std::to_string(res.body.size()));
  });
}

SearchService::~SearchService() = default;

int SearchService::Bind(const std::string& host, int port) {
  // Instead of the library's SO_REUSEPORT, which would let a second service share the
  // port unnoticed; and the listening socket is kept for Stop.
  server_->set_socket_options([this](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket_ = sock;
  });
  int bound = 0;
  if (port == 0) {
    bound = server_->bind_to_any_port(host);
  } else if (server_->bind_to_port(host, port)) {
    bound = port;
  }
  if (bound <= 0) {
    listenSocket_ = -1;
    return 0;
  }
  // The library listens with a backlog of 5; many clients connecting at once would wait
  // for SYN retries.
  ::listen(listenSocket_, SOMAXCONN);
  port_ = bound;
  std::string publicHost = settings_.publicHost;
  if (publicHost.empty()) {
    publicHost = std::string(NameOfHost(SearchServerHost));
    if (port_ != 80) {
      publicHost += ':';
      publicHost += std::to_string(port_);
    }
  }
  site_ = std::make_unique<Site>(catalogue_, std::move(publicHost));
  return bound;
}

bool SearchService::Run() {
  {
    std::lock_guard lock(stateMutex_);
    if (stopRequested_ || !site_) {
      state_ = State::Finished;
      return stopRequested_;
    }
    state_ = State::Running;
  }
  const bool listened = server_->listen_after_bind();
  std::lock_guard lock(stateMutex_);
  state_ = State::Finished;
  return listened || stopRequested_;
}

void SearchService::Stop() {
  std::lock_guard lock(stateMutex_);
  if (stopRequested_) return;
  stopRequested_ = true;
  if (state_ != State::Running) return;
  if (server_->is_running()) {
    server_->stop();
  } else {
    // Run is on its way into the library's accept loop, where stop() would not yet take:
    // shut the listening socket so that the loop's first accept fails and it ends.
    ::shutdown(listenSocket_, SHUT_RDWR);
  }
}

std::string SearchService::BaseUrl() const { return site_ ? site_->BaseUrl() : std::string{}; }

void SearchService::Log(std::string_view line) const {
  if (settings_.log) settings_.log(line);
}

}  // namespace sonarix
