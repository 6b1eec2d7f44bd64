#pragma once

#include <string>

namespace sonarix {

/// Holds what the choice of Qt's platform plugin depends on, from the environment.
struct PlatformSurroundings {
  /// Whether QT_QPA_PLATFORM, or "-platform" on the command line, gives the user's own
  /// choice.
  bool chosenByUser = false;
  /// These tell, from WAYLAND_DISPLAY and DISPLAY, of a Wayland session that runs
  /// XWayland.
  bool wayland = false;
  bool xwayland = false;
  /// Holds XDG_CURRENT_DESKTOP, e.g. "KDE", "GNOME", "ubuntu:GNOME", "sway".
  std::string desktop;
};

/// Returns the platform the program asks Qt for, or empty to leave Qt's own choice.
///
/// Wayland lets no client place its windows. Measured: KWin and mutter place
/// a native Wayland window in the middle of the screen but keep an X11
/// window where the program puts it, so under KDE Plasma and GNOME the program
/// goes through XWayland ("xcb", falling back to "wayland") and its windows
/// keep their corner; the tray icon is the same StatusNotifierItem either
/// way. sway places both kinds in the middle: there it stays native and
/// docs/desktops.md gives the sway rule that places its windows (app id
/// "sonarix").
std::string preferredPlatform(const PlatformSurroundings& surroundings);

/// Sets QT_QPA_PLATFORM to preferredPlatform() of this process's environment
/// and command line, unless it is empty. Call before the QApplication is made.
void preferCornerPlacingPlatform(int argc, char* argv[]);

}  // namespace sonarix
