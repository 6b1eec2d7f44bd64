#include "CurlLibrary.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#endif

namespace sonarix {
namespace {

// The names libcurl's shared library goes by: its version 4 interface (7.16 and later).
QStringList curlFileNames() {
#if defined(Q_OS_WIN)
  return {QStringLiteral("libcurl-4"), QStringLiteral("libcurl"), QStringLiteral("libcurl-x64")};
#else
  return {QStringLiteral("curl")};
#endif
}

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.resolve(name));
  return function != nullptr;
}

bool resolveAll(QLibrary& library, CurlLibrary& curl) {
  return resolve(library, "curl_easy_init", curl.easy_init) &&
         resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
         resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
         resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
         resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
         resolve(library, "curl_multi_init", curl.multi_init) &&
         resolve(library, "curl_multi_setopt", curl.multi_setopt) &&
         resolve(library, "curl_multi_add_handle", curl.multi_add_handle) &&
         resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
         resolve(library, "curl_multi_socket_action", curl.multi_socket_action) &&
         resolve(library, "curl_multi_timeout", curl.multi_timeout) &&
         resolve(library, "curl_multi_info_read", curl.multi_info_read) &&
         resolve(library, "curl_multi_cleanup", curl.multi_cleanup) &&
         resolve(library, "curl_multi_strerror", curl.multi_strerror);
}

}  // namespace

namespace {

#if defined(Q_OS_LINUX)
// The files mapped into this process (from /proc/self/maps), each with its mappings.
std::map<std::string, std::vector<std::pair<std::uintptr_t, std::uintptr_t>>> mappedFiles() {
  std::map<std::string, std::vector<std::pair<std::uintptr_t, std::uintptr_t>>> files;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (path.empty() || path[0] != '/') continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    files[path].emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                             std::stoull(range.substr(dash + 1), nullptr, 16));
  }
  return files;
}
#endif

struct Loaded {
  CurlLibrary curl{};
  QLibrary* library = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  int users = 0;
#if defined(Q_OS_LINUX)
  // What was mapped before libcurl was first loaded.
  std::optional<std::set<std::string>> mappedBefore;
#endif
};

// Some of the libraries libcurl brings cannot be unloaded (OpenSSL's and
// p11-kit's are marked to stay once loaded): the pages they have in this
// process are given back to the system, to be read in again should the next
// request need them. It is advice only: nothing they hold is lost.
void pageOutLeftovers(const Loaded& state) {
#if defined(Q_OS_LINUX) && defined(MADV_PAGEOUT)
  if (!state.mappedBefore) return;
  for (const auto& [path, ranges] : mappedFiles()) {
    if (state.mappedBefore->count(path) != 0) continue;
    for (const auto& [start, end] : ranges)
      madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
  }
#else
  (void)state;
#endif
}

Loaded& loaded() {
  static Loaded state;
  return state;
}

}  // namespace

const CurlLibrary* loadCurlLibrary(QString& why) {
  Loaded& state = loaded();
  if (state.library != nullptr) {
    ++state.users;
    return &state.curl;
  }
#if defined(Q_OS_LINUX)
  if (!state.mappedBefore) {
    std::set<std::string> paths;
    for (const auto& [path, ranges] : mappedFiles()) paths.insert(path);
    state.mappedBefore = std::move(paths);
  }
#endif
  for (const QString& name : curlFileNames()) {
    auto library = std::make_unique<QLibrary>(name, 4);
#if defined(Q_OS_WIN)
    library->setFileName(name);  // Windows names carry no version suffix
#endif
    if (!library->load()) {
      why = library->errorString();
      continue;
    }
    decltype(&curl_global_init) globalInit = nullptr;
    if (!resolve(*library, "curl_global_init", globalInit) ||
        !resolve(*library, "curl_global_cleanup", state.globalCleanup) || !resolveAll(*library, state.curl)) {
      why = QStringLiteral("%1 lacks a libcurl function: %2")
                .arg(library->fileName(), library->errorString());
      library->unload();
      continue;
    }
    // Once per load, before any handle.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      why = QStringLiteral("libcurl could not be set up");
      library->unload();
      return nullptr;
    }
    state.library = library.release();
    state.users = 1;
    return &state.curl;
  }
  return nullptr;
}

void releaseCurlLibrary() {
  Loaded& state = loaded();
  if (state.library == nullptr || --state.users > 0) return;
  state.globalCleanup();
  state.library->unload();
  delete std::exchange(state.library, nullptr);
  state.curl = CurlLibrary{};
  pageOutLeftovers(state);
}

bool isCurlLibraryLoaded() { return loaded().library != nullptr; }

}  // namespace sonarix
