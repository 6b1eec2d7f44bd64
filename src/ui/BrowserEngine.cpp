#include "BrowserEngine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Qt GUI's own setter of the context every new OpenGL context shares with; the
// engine creates it itself only when it is loaded before the application object.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace sonarix {
namespace {

QOpenGLContext* ownSharedContext = nullptr;

void deleteSharedContext() {
  if (qt_gl_global_share_context() == ownSharedContext) qt_gl_set_global_share_context(nullptr);
  delete ownSharedContext;
  ownSharedContext = nullptr;
}

}  // namespace

void prepareBrowserEngine() {
  // Qt::AA_ShareOpenGLContexts stays unset here: the application object would bring up
  // OpenGL at start for it. shareOpenGLWithBrowserEngine() does that with the first page.
#if defined(Q_OS_UNIX)
  // Chromium's sandbox cannot start in a process run by root; everyone else keeps it.
  // The engine reads this variable when it starts, at the first navigation.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
#endif
}

void shareOpenGLWithBrowserEngine() {
  if (qt_gl_global_share_context() != nullptr) return;
  ownSharedContext = new QOpenGLContext;
  ownSharedContext->setFormat(QSurfaceFormat::defaultFormat());
  ownSharedContext->create();
  // Before the application object's platform integration goes.
  qAddPostRoutine(deleteSharedContext);
  qt_gl_set_global_share_context(ownSharedContext);
}

}  // namespace sonarix
