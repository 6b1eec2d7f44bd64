/*
 * Pastes as an X client would: it opens a connection, makes a window to receive the answer, asks
 * the selection's owner to put the text as UTF-8 into a property of that window, and reads the
 * property once the notification arrives. The deadline covers the wait for the notification; the
 * other round trips block on the server. The connection, and with it the window, goes on each way
 * out.
 */
#include "e2e/harness/Clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace sonarix::e2e {

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Creates the atom if the server has none of that name; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
  const Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
          nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits for the answer to the conversion asked on `window`; the result is the property it
// was put in, XCB_ATOM_NONE when the owner refused, or nothing when no answer came in time.
std::optional<xcb_atom_t> awaitSelectionNotify(xcb_connection_t* connection, xcb_window_t window,
                                               Clock::time_point deadline) {
  pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
  for (;;) {
    // The queue is emptied before poll(), since xcb may already hold events that no longer make
    // the socket readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      // The mask drops the bit that marks events sent by another client, as the owner's answer is:
      // 159 becomes 31, XCB_SELECTION_NOTIFY.
      const bool answer =
          (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
          reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor == window;
      const xcb_atom_t property =
          answer ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property : 0;
      std::free(event);
      if (answer) return property;
    }
    if (xcb_connection_has_error(connection) != 0) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    const int n = poll(&readable, 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> clipboardText(const std::string& display,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect() returns an object even when it fails, so it is owned before the check and
  // released on the throw too.
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(connection,
                                                                           &xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0)
    throw std::runtime_error("cannot connect to " + display);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The owner puts the text in a property of a window of the asker's.
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
  const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
  const xcb_atom_t target = atom(connection, "SONARIX_CLIPBOARD");
  xcb_convert_selection(connection, window, clipboard, utf8, target, XCB_CURRENT_TIME);
  // The wait below only reads, so the request has to be pushed out first.
  xcb_flush(connection);
  const std::optional<xcb_atom_t> property = awaitSelectionNotify(connection, window, deadline);
  if (!property || *property == xcb_atom_t{XCB_ATOM_NONE}) return std::nullopt;
  // The length counts four-byte units, so at most 4 MiB is read; longer text is cut.
  const Reply<xcb_get_property_reply_t> value(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 1, window, *property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
          nullptr),
      &std::free);
  // A missing property has format 0, and text comes in units of 8 bits.
  if (!value || value->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
}

}  // namespace sonarix::e2e
