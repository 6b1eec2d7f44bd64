#include "DrawingCaches.h"

#include <QFont>
#include <QPixmapCache>

namespace sonarix {

void releaseDrawingCaches() {
  // QFont::cleanup drops the thread's font cache; a QFont that is drawn again
  // finds its engines came from another cache and loads them anew, as Qt does
  // when the font database changes.
  QFont::cleanup();
  QPixmapCache::clear();
}

}  // namespace sonarix
