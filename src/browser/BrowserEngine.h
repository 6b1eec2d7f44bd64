#pragma once

#include <QByteArray>
#include <QString>

namespace sonarix {

/// Names the browser process's folders in the program's cache: partial downloads, and
/// the engine's temporary files. Both are emptied when a browser process starts,
/// so nothing a killed process was writing stays.
struct BrowserFolders {
  QString partialDownloads;
  QString temporary;
};

/// Sets the application's names and finds the cache folders; call at the start of
/// main(), before the QApplication exists.
BrowserFolders browserFoldersOfThisUser();

/// Prepares the browser engine's process-wide settings before the QApplication
/// exists: the scheme that relays the search service's requests
/// (ServiceOrigin::registerRelayScheme()) and the one the pages are shown
/// under (ResultPages::registerScheme()), Chromium's sandbox (off only for
/// root, where it cannot start), the OpenGL contexts the engine's views share,
/// Russian for the engine's own texts (error pages, the languages the page is
/// asked in) whatever the system locale, the engine's temporary files in
/// folders.temporary, emptied first, and without a graphics device, drawing by
/// the processor made quick (withSoftwareFrameFlags()).
void prepareBrowserEngine(const BrowserFolders& folders);

/// Returns the engine's command-line flags given (QTWEBENGINE_CHROMIUM_FLAGS) with the one
/// added that lets it draw a frame as soon as a page is ready when the processor
/// draws it (no graphics device): no 60 Hz frame clock.
QByteArray withSoftwareFrameFlags(const QByteArray& given);

/// Names the environment variable that sets the memory each page process may hold,
/// in MiB: for tests, and for machines with little memory.
inline constexpr char kPageMemoryCapVariable[] = "SONARIX_PAGE_MEMORY_CAP_MB";

/// Returns the page processes' memory cap in bytes that megabytes (the value of
/// kPageMemoryCapVariable) names, or fallback when it is not a positive whole number
/// of MiB whose bytes fit a qint64.
qint64 pageMemoryCapOf(const QByteArray& megabytes, qint64 fallback);

/// Loads the translations of Qt's and the engine's texts (context menu, file
/// dialog) into Russian; call once the QApplication exists.
void loadRussianTranslations();

}  // namespace sonarix
