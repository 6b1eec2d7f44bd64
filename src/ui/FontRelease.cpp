#include "FontRelease.h"

#include <QFont>

namespace sonarix {

void releaseUnusedFonts() {
  // QFont::cleanup drops the thread's font cache; a QFont that is drawn again
  // finds its engines came from another cache and loads them anew, as Qt does
  // when the font database changes.
  QFont::cleanup();
}

}  // namespace sonarix
