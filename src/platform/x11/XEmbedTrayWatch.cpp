#include "x11/XEmbedTrayWatch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QGuiApplication>

#include <cstdlib>

#include "x11/XcbConnection.h"

namespace sonarix {

namespace {

// Returns the screen Qt opened: the number after the dot of DISPLAY (":0.1"), else 0.
int screenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.lastIndexOf(':');
  const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
  return dot < 0 ? 0 : std::atoi(display.constData() + dot + 1);
}

xcb_window_t rootWindow(xcb_connection_t* connection, int screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

XEmbedTrayWatch::XEmbedTrayWatch(std::uint32_t root, std::uint32_t selectionAtom,
                                 std::uint32_t managerAtom)
    : selectionAtom_(selectionAtom), managerAtom_(managerAtom) {
  xcb_connection_t* connection = xcbConnection();
  // A tray that takes the selection tells the root window's clients that ask
  // for its structure events (the XEmbed system tray protocol): the mask Qt
  // set is kept, this one added.
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, root), nullptr);
  const std::uint32_t mask =
      (attributes != nullptr ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  // Its going, however it ends (its window destroyed, killed), is told by
  // the XFixes extension, which Qt's own X connection has set up.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present != 0) {
    xfixesEvent_ = xfixes->first_event;
    xcb_xfixes_select_selection_input(connection, root, selectionAtom_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  qGuiApp->installNativeEventFilter(this);
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
  if (qGuiApp != nullptr) qGuiApp->removeNativeEventFilter(this);
}

bool XEmbedTrayWatch::isPresentNow() {
  xcb_connection_t* connection = xcbConnection();
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selectionAtom_),
                                    nullptr),
      &std::free);
  return owner && owner->owner != XCB_WINDOW_NONE;
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                        qintptr* result) {
  Q_UNUSED(result);
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const std::uint8_t type = event->response_type & 0x7f;
  if (xfixesEvent_ != 0 && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    // A new owner announces itself (below); an owner that goes leaves none.
    if (notify->selection == selectionAtom_ && notify->owner == XCB_WINDOW_NONE) Q_EMIT told(false);
    return false;
  }
  if (type != XCB_CLIENT_MESSAGE) return false;
  const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
  // A tray that takes over from another announces itself too: Qt docks its
  // icon there by itself, and the program need not hear of it twice.
  if (client->type == managerAtom_ && client->format == 32 &&
      client->data.data32[1] == selectionAtom_)
    Q_EMIT told(true);
  return false;
}

std::unique_ptr<TrayHostWatch> watchXEmbedTray() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  xcb_connection_t* connection = xcbConnection();
  if (connection == nullptr) return nullptr;
  const int screen = screenNumber();
  const xcb_window_t root = rootWindow(connection, screen);
  if (root == XCB_WINDOW_NONE) return nullptr;
  const xcb_atom_t selection =
      internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
  const xcb_atom_t manager = internAtom(connection, "MANAGER");
  if (selection == XCB_ATOM_NONE || manager == XCB_ATOM_NONE) return nullptr;
  return std::make_unique<XEmbedTrayWatch>(root, selection, manager);
}

}  // namespace sonarix
