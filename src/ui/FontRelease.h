#pragma once

namespace sonarix {

/// Lets go the font engines (faces, glyph caches) that Qt's font cache keeps
/// for the thread once the widgets that used them are gone. Qt keeps unused
/// engines until the cache grows past its floor, which a few windows never
/// reach; fonts still in use are loaded again when next drawn.
void releaseUnusedFonts();

}  // namespace sonarix
