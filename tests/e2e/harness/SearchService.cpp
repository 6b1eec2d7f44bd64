#include "e2e/harness/SearchService.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The service writes each byte outside printable ASCII as \xHH.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
        HexValue(text[i + 3]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace

std::filesystem::path ServerPath() {
  const char* path = std::getenv("SONARIX_E2E_SERVER");
  return path != nullptr && *path != '\0' ? path : SONARIX_E2E_SERVER;
}

SearchService::SearchService(const std::filesystem::path& program, int port,
                             const std::filesystem::path& logFile)
    : log_(logFile), port_(port) {
  std::filesystem::remove(log_);
  ChildProcess::Options options;
  options.argv = {program.string(), "--host", "127.0.0.1", "--port", std::to_string(port)};
  options.logPath = log_.string();
  process_ = std::make_unique<ChildProcess>(std::move(options));
  // It logs one line once it listens.
  const bool listening = WaitUntil(
      [&] { return ReadAll(log_).find("listening on") != std::string::npos || !process_->Running(); },
      std::chrono::milliseconds(10000));
  if (!listening || !process_->Running())
    throw std::runtime_error("sonarix-server did not come up on port " + std::to_string(port) + ": " +
                             ReadAll(log_));
}

SearchService::~SearchService() { process_->Stop(); }

std::vector<std::string> SearchService::LoggedTargets() const {
  // <time> <address> "GET <target> HTTP/1.0" <status> <size>
  std::vector<std::string> targets;
  std::istringstream lines(ReadAll(log_));
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    const std::string request = line.substr(open + 1, close - open - 1);
    const auto first = request.find(' ');
    const auto last = request.rfind(' ');
    if (first == std::string::npos || last <= first) continue;
    targets.push_back(Unescape(request.substr(first + 1, last - first - 1)));
  }
  return targets;
}

bool SearchService::WaitForLoggedTargets(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return LoggedTargets().size() >= count; }, timeout);
}

}  // namespace sonarix::e2e
