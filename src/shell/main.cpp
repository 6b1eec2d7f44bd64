#include <QApplication>

#include "shell/Application.h"
#include "windows/BrowserEngine.h"

int main(int argc, char* argv[]) {
  sonarix::PrepareBrowserEngine();
  QApplication app(argc, argv);
  sonarix::Application sonarix;
  return QApplication::exec();
}
