#include "e2e/harness/SearchService.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

ChildProcess::Options onLoopback(const std::filesystem::path& program, int port,
                                 const std::filesystem::path& logFile) {
  ChildProcess::Options options;
  options.argv = {program.string(), "--host", "127.0.0.1", "--port", std::to_string(port)};
  options.logPath = logFile.string();
  return options;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes the log's escapes: the service writes each byte outside printable ASCII as \xHH.
std::string unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace

std::filesystem::path serverPath() {
  const char* path = std::getenv("SONARIX_E2E_SERVER");
  return path != nullptr && *path != '\0' ? path : SONARIX_E2E_SERVER;
}

SearchService::SearchService(const std::filesystem::path& program, int port,
                             const std::filesystem::path& logFile)
    : SearchService(onLoopback(program, port, logFile), port) {}

SearchService::SearchService(ChildProcess::Options options, int port)
    : log_(options.logPath), port_(port) {
  std::filesystem::remove(log_);
  process_ = std::make_unique<ChildProcess>(std::move(options));
  // It logs one line once it listens.
  const bool listening = waitUntil(
      [&] {
        return readAll(log_).find("listening on") != std::string::npos || !process_->running();
      },
      std::chrono::milliseconds(10000));
  if (!listening || !process_->running())
    throw std::runtime_error("sonarix-server did not come up on port " + std::to_string(port) +
                             ": " + readAll(log_));
}

SearchService::~SearchService() {
  process_->stop();
}

std::vector<LoggedRequest> SearchService::loggedRequests() const {
  // Each line reads <time> <address> "GET <target> HTTP/1.0" <status> <size>.
  std::vector<LoggedRequest> requests;
  std::istringstream lines(readAll(log_));
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    const std::string request = line.substr(open + 1, close - open - 1);
    const auto first = request.find(' ');
    const auto last = request.rfind(' ');
    if (first == std::string::npos || last <= first) continue;
    LoggedRequest logged;
    std::istringstream(line.substr(0, open)) >> logged.peer >> logged.peer;
    logged.target = unescape(request.substr(first + 1, last - first - 1));
    std::istringstream(line.substr(close + 1)) >> logged.status >> logged.bytes;
    requests.push_back(std::move(logged));
  }
  return requests;
}

std::vector<std::string> SearchService::loggedTargets() const {
  std::vector<std::string> targets;
  for (LoggedRequest& request : loggedRequests()) targets.push_back(std::move(request.target));
  return targets;
}

std::string SearchService::log() const {
  return readAll(log_);
}

bool SearchService::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return readAll(log_).find(text) != std::string::npos; }, timeout);
}

bool SearchService::waitForLoggedTargets(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return loggedTargets().size() >= count; }, timeout);
}

}  // namespace sonarix::e2e
