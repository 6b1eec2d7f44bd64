#include "windows/BrowserEngine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace sonarix {

void PrepareBrowserEngine() {
  // The browser engine needs shared OpenGL contexts, set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#if defined(Q_OS_UNIX)
  // Chromium's sandbox cannot start in a process run by root; everyone else keeps it.
  // The engine reads this variable when it starts, at the first navigation.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
#endif
}

}  // namespace sonarix
