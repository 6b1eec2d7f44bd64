#include "DrawingCaches.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QPixmapCache>

#include <thread>

#include "FontConfiguration.h"

namespace sonarix {

namespace {

void releaseFontDatabase() {
  // Qt reads the list of installed fonts at the first text drawn (megabytes
  // of heap on a desktop with hundreds of font files, which a trim cannot give
  // back while the list holds them) and keeps it until the application fonts
  // change. Qt keeps an entry for data it cannot read as a font, so removing
  // every application font after it drops the list, and the font cache with
  // it; the next text drawn reads it again. The program adds no font of its
  // own: nothing else goes.
  QFontDatabase::addApplicationFontFromData(QByteArray("\0", 1));
  QFontDatabase::removeAllApplicationFonts();
}

}  // namespace

void loadFontDatabase() {
  // Qt's font database may be used from any thread; the list is read at its
  // first use.
  std::thread([] { (void)QFontDatabase::families(); }).join();
}

void releaseDrawingCaches() {
  // QFont::cleanup drops the thread's font cache; a QFont that is drawn again
  // finds its engines came from another cache and loads them anew, as Qt does
  // when the font database changes.
  QFont::cleanup();
  QPixmapCache::clear();
  releaseFontDatabase();
  releaseFontConfiguration();
}

}  // namespace sonarix
