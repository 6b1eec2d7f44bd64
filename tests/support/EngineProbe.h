#pragma once

namespace sonarix::test {

/// Whether a browser engine helper process (QtWebEngineProcess) runs as a child of this process.
bool engineProcessRunning();

/// Whether the browser engine's resource pack is mapped into this process; the
/// engine maps it when it starts, while merely linking the libraries does not.
bool engineResourcesMapped();

}  // namespace sonarix::test
