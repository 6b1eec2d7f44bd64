#pragma once

namespace sonarix {

/// Lets go what Qt keeps for drawing once the widgets that drew are gone: the
/// font engines of the thread's font cache (faces, glyph caches) and the
/// pixmap cache (the style's and the icons' pictures). Qt keeps unused font
/// engines until the cache grows past its floor, which a few windows never
/// reach, and the pixmap cache flushes itself a little every 30 seconds, a
/// timer that runs until it is empty. Whatever is drawn again loads anew.
void releaseDrawingCaches();

}  // namespace sonarix
