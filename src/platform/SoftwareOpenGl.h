#pragma once

namespace sonarix {

/// Whether OpenGL would be drawn by the processor (llvmpipe) rather than a
/// graphics card: on Linux, when there is no render node (/dev/dri/renderD*).
/// False where that cannot be told (Windows, macOS).
bool openGlDrawnByTheProcessor();

}  // namespace sonarix
