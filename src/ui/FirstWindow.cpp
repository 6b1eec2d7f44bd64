/*
 * Installs Qt's translations and the application icon once; later calls return at once.
 */
#include "FirstWindow.h"

#include <QApplication>

#include "Icons.h"
#include "QtTranslations.h"

namespace sonarix {

void prepareFirstWindow() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  installQtTranslations();
  QApplication::setWindowIcon(appIcon());
}

}  // namespace sonarix
