#pragma once

#include <xcb/xcb.h>

#include <QApplication>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// What the X11 window tests ask the X server directly, on the application's own connection.
namespace sonarix::test {

inline xcb_connection_t* connection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

/// The geometry of the outermost window that holds this one below the root: the window
/// manager's frame. Null while the window manager has not framed the window yet.
inline QRect frameOnServer(const QWidget& window) {
  xcb_connection_t* c = connection();
  const auto client = static_cast<xcb_window_t>(window.winId());
  xcb_window_t w = client;
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr),
                                       &std::free);
    if (!tree) return {};
    if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
    w = tree->parent;
  }
  if (w == client) return {};
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
  if (!geometry) return {};
  const int border = 2 * geometry->border_width;
  return {geometry->x, geometry->y, geometry->width + border, geometry->height + border};
}

/// The atom of name, or XCB_ATOM_NONE.
inline xcb_atom_t atom(const char* name) {
  xcb_connection_t* c = connection();
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace sonarix::test
