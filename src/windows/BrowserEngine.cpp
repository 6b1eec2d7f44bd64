#include "windows/BrowserEngine.h"

#include <QCoreApplication>

namespace sonarix {

void PrepareBrowserEngine() {
  // The browser engine needs shared OpenGL contexts, set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace sonarix
