// The fetch process: runs the tray program's HTTP requests on libcurl, so that
// libcurl and the libraries it brings stay out of the tray program. Started by
// it and spoken to over the standard input and output; ends with its input.
#include <QCoreApplication>
#include <QString>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "CurlLibrary.h"
#include "FetchService.h"

int main(int argc, char* argv[]) {
  // The reports get the standard output to themselves: whatever a library prints
  // there goes to the standard error instead.
  const int reports = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // A tray program that has gone makes writes fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);
  // Loaded now, so that the first request costs no more than the next; kept to the end.
  QString why;
  if (sonarix::loadCurlLibrary(why) == nullptr)
    std::fprintf(stderr, "sonarix-fetch: %s\n", qUtf8Printable(why));

  sonarix::FetchService service(STDIN_FILENO, reports);
  QObject::connect(&service, &sonarix::FetchService::finished, &app, &QCoreApplication::quit);
  return app.exec();
}
