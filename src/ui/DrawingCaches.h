#pragma once

namespace sonarix {

/// Lets go what Qt keeps for drawing once the widgets that drew are gone: the
/// font engines of the thread's font cache (faces, glyph caches), the pixmap
/// cache (the style's and the icons' pictures), the list of installed fonts
/// that Qt read at the first text drawn and, where Qt finds fonts through
/// fontconfig, fontconfig's configuration. Qt keeps unused font engines until
/// the cache grows past its floor, which a few windows never reach, the
/// pixmap cache flushes itself a little every 30 seconds, a timer that runs
/// until it is empty, and the font list and the configuration stay for good.
/// Whatever is drawn again loads anew, the configuration and the font list
/// first (a few tens of milliseconds where thousands of fonts are installed).
void releaseDrawingCaches();

}  // namespace sonarix
