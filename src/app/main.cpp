#include <QApplication>

#include "Application.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  sonarix::Application sonarix;
  return QApplication::exec();
}
