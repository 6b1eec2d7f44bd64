#pragma once

namespace sonarix {

class ResultsBrowserFactory;

/// The results browser plugin, loaded on the first call and kept to the end of the
/// process (the browser engine cannot be unloaded). Looked for beside the executable,
/// in the installed plugin folder and in Qt's library paths (QT_PLUGIN_PATH). Throws
/// std::runtime_error, in the program's words, when it cannot be loaded.
ResultsBrowserFactory& resultsBrowserPlugin();

}  // namespace sonarix
