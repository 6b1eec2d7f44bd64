#pragma once

#include "support/LoopbackServer.h"

namespace sonarix::test {

/// Sets `server` up as a small site for the browser: any path answers with an
/// HTML page whose title is the path; "/img.gif" and "/song.mp3" answer with
/// their media types, and "/attachment.mp3" with the same audio sent as an
/// attachment.
void serveMediaSite(LoopbackServer& server);

}  // namespace sonarix::test
