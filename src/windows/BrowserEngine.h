#pragma once

namespace sonarix {

/// Prepares the embedded browser engine's process-wide settings; call at the
/// start of main(), before the QApplication exists. Loads nothing.
void PrepareBrowserEngine();

}  // namespace sonarix
