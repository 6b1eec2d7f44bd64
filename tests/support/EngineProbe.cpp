#include "support/EngineProbe.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sonarix::test {

namespace {

// The parent's id from /proc/<pid>/stat: the fourth field, after the parenthesised name.
long parentOf(const std::filesystem::path& procEntry) {
  std::ifstream stat(procEntry / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  long parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

bool engineProcessRunning() {
  const long self = static_cast<long>(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parentOf(entry.path()) != self) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    if (program.find("QtWebEngineProcess") != std::string::npos) return true;
  }
  return false;
}

bool engineResourcesMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("qtwebengine_resources") != std::string::npos) return true;
  }
  return false;
}

}  // namespace sonarix::test
