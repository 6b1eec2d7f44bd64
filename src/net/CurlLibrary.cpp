#include "CurlLibrary.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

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

struct Loaded {
  CurlLibrary curl{};
  QLibrary* library = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  int users = 0;
};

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
}

bool isCurlLibraryLoaded() { return loaded().library != nullptr; }

}  // namespace sonarix
