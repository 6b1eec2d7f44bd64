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

#include <limits>

#include "PrivateFolder.h"
#include "ResultPages.h"
#include "ServiceOrigin.h"
#include "SoftwareOpenGl.h"
#include "Superuser.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(engineLog, "sonarix.browser.engine")

}  // namespace

QByteArray withSoftwareFrameFlags(const QByteArray& given) {
  // The view then sets the pace of an animation (PromptFrames): the engine makes
  // its next frame once the last one is drawn.
  constexpr char kNoFrameClock[] = "--disable-frame-rate-limit";
  const QByteArray flags = given.trimmed();
  if (flags.split(' ').contains(kNoFrameClock)) return flags;
  return flags.isEmpty() ? QByteArray(kNoFrameClock) : flags + ' ' + kNoFrameClock;
}

qint64 pageMemoryCapOf(const QByteArray& megabytes, qint64 fallback) {
  constexpr qint64 kMiB = 1024 * 1024;
  bool valid = false;
  const qint64 value = megabytes.toLongLong(&valid);
  if (!valid || value <= 0 || value > std::numeric_limits<qint64>::max() / kMiB) return fallback;
  return value * kMiB;
}

BrowserFolders browserFoldersOfThisUser() {
  QCoreApplication::setApplicationName(QStringLiteral("Sonarix"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillon"));
  const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
  return {cache.filePath(QStringLiteral("downloads")), cache.filePath(QStringLiteral("tmp"))};
}

void prepareBrowserEngine(const BrowserFolders& folders) {
  // Chromium's sandbox cannot start in a process run by root; everyone else keeps it.
  if (runsAsSuperuser()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
  // The engine's views draw through Qt Quick with contexts shared from the start.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (openGlDrawnByTheProcessor()) {
    // Qt Quick's own software drawing shows a window's first page several times
    // sooner than OpenGL drawn by the processor.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
      qputenv("QT_QUICK_BACKEND", QByteArrayLiteral("software"));
    // And the engine's frames, drawn by the processor too, come out as soon as
    // they are ready rather than on the next tick of a 60 Hz clock.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            withSoftwareFrameFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  }
  // The relay of the search service's requests through its socket has a
  // scheme of its own, which the engine must know before it starts.
  ServiceOrigin::registerRelayScheme();
  // So do the pages shown, whose addresses name no local folder.
  ResultPages::registerScheme();
  // The engine takes its language from the default locale when it starts.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Chromium writes a download it has not placed yet into a temporary file: that
  // one goes into the program's cache too, where the next start clears it.
  QDir temporary(folders.temporary);
  if (temporary.exists()) temporary.removeRecursively();
  if (makePrivateFolder(folders.temporary)) {
    qputenv("TMPDIR", QFile::encodeName(folders.temporary));
  } else {
    qCWarning(engineLog, "cannot create %s", qUtf8Printable(folders.temporary));
  }
}

void loadRussianTranslations() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), QString::fromLatin1(name), QStringLiteral("_"),
                         folder)) {
      QCoreApplication::installTranslator(translator);
    } else {
      qCWarning(engineLog, "no Russian translation %s in %s (qt6-translations-l10n)", name,
                qUtf8Printable(folder));
      delete translator;
    }
  }
}

}  // namespace sonarix
