#pragma once

namespace sonarix {

/// Prepares the embedded browser engine's process-wide settings; call at the
/// start of main(), before the QApplication exists. Loads nothing.
void prepareBrowserEngine();

/// Creates the OpenGL context the browser engine's views share, unless there is one;
/// call once the QApplication exists, before the browser plugin is loaded. Left to
/// the first page, since OpenGL is costly to bring up and the idle program needs none.
void shareOpenGLWithBrowserEngine();

}  // namespace sonarix
