// The fetch process runs the tray program's HTTP requests on libcurl, so that libcurl
// and the libraries it brings stay out of the tray program. The tray program starts it
// and speaks to it over the standard input and output; it ends with its input.
#include <QCoreApplication>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "FetchService.h"

int main(int argc, char* argv[]) {
  // The reports get the standard output to themselves: whatever a library prints
  // there goes to the standard error instead.
  const int reports = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // A tray program that has gone makes writes fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Sets up libcurl and the TLS library it brings once, before any thread, so that the
  // first request costs no more than the next.
  const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curlReady) std::fprintf(stderr, "sonarix-fetch: libcurl could not be set up\n");

  int code = 0;
  {
    QCoreApplication app(argc, argv);
    sonarix::FetchService service(STDIN_FILENO, reports);
    QObject::connect(&service, &sonarix::FetchService::finished, &app, &QCoreApplication::quit);
    code = QCoreApplication::exec();
  }
  if (curlReady) curl_global_cleanup();
  return code;
}
