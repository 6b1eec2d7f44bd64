#include "BrowserEngine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTranslator>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(engineLog, "sonarix.browser.engine")

}  // namespace

BrowserFolders browserFoldersOfThisUser() {
  QCoreApplication::setApplicationName(QStringLiteral("Sonarix"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillon"));
  const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
  return {cache.filePath(QStringLiteral("downloads")), cache.filePath(QStringLiteral("tmp"))};
}

void prepareBrowserEngine(const BrowserFolders& folders) {
#if defined(Q_OS_UNIX)
  // Chromium's sandbox cannot start in a process run by root; everyone else keeps it.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
#endif
  // The engine's views draw through Qt Quick with contexts shared from the start.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#if defined(Q_OS_LINUX)
  // Without a graphics device OpenGL is drawn by the processor (llvmpipe), and Qt
  // Quick's own software drawing shows a window's first page several times sooner.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
      QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
    qputenv("QT_QUICK_BACKEND", QByteArrayLiteral("software"));
#endif
  // The engine takes its language from the default locale when it starts.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Chromium writes a download it has not placed yet into a temporary file: that
  // one goes into the program's cache too, where the next start clears it.
  QDir temporary(folders.temporary);
  if (temporary.exists()) temporary.removeRecursively();
  if (QDir().mkpath(folders.temporary)) {
    qputenv("TMPDIR", QFile::encodeName(folders.temporary));
  } else {
    qCWarning(engineLog, "cannot create %s", qUtf8Printable(folders.temporary));
  }
}

void loadRussianTranslations() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), QString::fromLatin1(name), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
    } else {
      qCWarning(engineLog, "no Russian translation %s in %s (qt6-translations-l10n)",
                name, qUtf8Printable(folder));
      delete translator;
    }
  }
}

}  // namespace sonarix
