#pragma once

namespace sonarix {

/// Destroys fontconfig's current configuration (its rules and its list of font
/// files), which fontconfig reads anew at the next call into it; does nothing
/// where Qt finds fonts without fontconfig. Call it only once Qt's font list
/// and font engines are gone, so that nothing in the process holds any of it.
void releaseFontConfiguration();

}  // namespace sonarix
