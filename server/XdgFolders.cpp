#include "XdgFolders.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr std::string_view kMusicKey = "XDG_MUSIC_DIR";
constexpr std::string_view kHomeMark = "$HOME";
// A user-dirs.dirs file is a few lines; one longer than this is no such file.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;

}  // namespace

std::filesystem::path xdgFolder(const char* variable, const char* inHome) {
  if (const char* folder = std::getenv(variable); folder && *folder == '/') return folder;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / inHome;
  return {};
}

std::optional<std::filesystem::path> musicFolderOfUserDirs(std::string_view text,
                                                           const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const std::string_view line = trim(takeLine(text));
    if (!line.starts_with(kMusicKey)) continue;
    std::string_view value = trim(line.substr(kMusicKey.size()));
    if (!value.starts_with('=')) continue;
    value = trim(value.substr(1));
    // The value stands in double quotes, with \ before a quote, a backslash or a dollar sign.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    bool fromHome = false;
    if (value.starts_with(kHomeMark) &&
        (value.size() == kHomeMark.size() || value[kHomeMark.size()] == '/')) {
      fromHome = true;
      value.remove_prefix(kHomeMark.size());
    } else if (!value.starts_with('/')) {
      continue;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path += value[i];
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (fromHome && (path.empty() || path == "/")) {
      found = std::filesystem::path();
    } else if (fromHome) {
      found = home / path.substr(1);
    } else {
      found = std::filesystem::path(path);
    }
  }
  return found;
}

std::filesystem::path userMusicFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  const std::filesystem::path config = xdgFolder("XDG_CONFIG_HOME", ".config");
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  std::string text(static_cast<std::size_t>(kMaxUserDirsBytes), '\0');
  file.read(text.data(), kMaxUserDirsBytes);
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (const std::optional<std::filesystem::path> named = musicFolderOfUserDirs(text, home))
    return *named;
  return std::filesystem::path(home) / "Music";
}

}  // namespace sonarix
