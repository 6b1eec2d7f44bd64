#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#include <memory>

// The X11 pieces share Qt's own connection to the X server, whose events they watch
// beside Qt's, and the replies it gives.
namespace sonarix {

/// Returns Qt's connection to the X server; null off the xcb platform.
xcb_connection_t* xcbConnection();

/// Holds a reply of the X server and frees it as libxcb asks.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

/// Returns the atom of that name, made if the server has none yet; XCB_ATOM_NONE when
/// the server gives no answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name);

}  // namespace sonarix
