#pragma once

#include <curl/curl.h>

class QString;

namespace sonarix {

/// The libcurl functions the HTTP client calls. The library is loaded with the first
/// request, not with the program: it and the TLS, Kerberos and LDAP libraries it
/// brings take megabytes that the idle tray process has no use for.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_socket_action) multi_socket_action;
  decltype(&curl_multi_timeout) multi_timeout;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_strerror) multi_strerror;
};

/// libcurl, loaded and initialised on the first call and kept until each call has
/// been matched by releaseCurlLibrary(); nullptr when it cannot be loaded or set
/// up, with why saying what failed (a later call tries again, and nothing is to
/// be released).
const CurlLibrary* loadCurlLibrary(QString& why);

/// Gives back one loadCurlLibrary() that succeeded: the last one cleans libcurl up
/// and unloads it, with the libraries only it needed, until the next load. No
/// handle of it may be left.
void releaseCurlLibrary();

/// Whether libcurl is loaded by loadCurlLibrary() now (for tests and the log).
bool isCurlLibraryLoaded();

}  // namespace sonarix
