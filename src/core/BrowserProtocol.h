#pragma once

#include <string>
#include <string_view>

#include "HelperMessage.h"

namespace sonarix {

// These are the messages between the tray program and its browser process (the program
// "sonarix-browser", which shows the results page), sent in the helper processes' framing
// (HelperMessage.h).

/// Names the commands the tray program sends to the browser process.
namespace browser_command {
/// Loads the local file at the argument's path (a file-system path, not a URL).
inline constexpr std::string_view kNavigate = "navigate";
/// Shows the window, sized and centred, if it is hidden; a visible window is left
/// as it is (neither raised nor restored nor moved).
inline constexpr std::string_view kShow = "show";
/// Hides the window; the page stays loaded.
inline constexpr std::string_view kHide = "hide";
/// Ends the browser process; a running download is cancelled and leaves no file.
inline constexpr std::string_view kQuit = "quit";
/// Carries as its payload the access key of the service that the next service command
/// names (empty for none). It comes as a payload so that the key never stands in a line
/// of the protocol's text.
inline constexpr std::string_view kKey = "key";
/// Carries as its payload the search service's origin ("http://host:port"; empty for no
/// service), a space and the path of the Unix socket through which its requests are
/// relayed (empty when they go over TCP). From then on the page's requests to that
/// origin carry the key of the last key command, or go through that socket.
inline constexpr std::string_view kService = "service";
}  // namespace browser_command

/// Names the reports the browser process sends to the tray program.
namespace browser_report {
/// Tells that the engine is up and takes commands; it is sent once, first.
inline constexpr std::string_view kReady = "ready";
/// The window went from hidden to visible (a minimised window counts as visible).
inline constexpr std::string_view kShown = "shown";
/// The window went from visible to hidden (the user closed it, or a hide command).
inline constexpr std::string_view kHidden = "hidden";
/// The page plays sound now ("1") or has gone silent ("0").
inline constexpr std::string_view kAudible = "audible";
/// A download the user accepted runs ("1"), or none runs any more ("0").
inline constexpr std::string_view kDownloading = "downloading";
/// The page of the last navigate command has loaded.
inline constexpr std::string_view kLoaded = "loaded";
/// The page of the last navigate command could not be opened; the argument says why.
inline constexpr std::string_view kFailed = "failed";
}  // namespace browser_report

/// Returns a reader of what the browser process is asked.
inline HelperMessageReader browserCommandReader() {
  return HelperMessageReader(
      {std::string(browser_command::kKey), std::string(browser_command::kService)});
}

}  // namespace sonarix
