#include <QApplication>

#include "Application.h"
#include "BrowserEngine.h"

int main(int argc, char* argv[]) {
  sonarix::prepareBrowserEngine();
  QApplication app(argc, argv);
  sonarix::Application sonarix;
  return QApplication::exec();
}
