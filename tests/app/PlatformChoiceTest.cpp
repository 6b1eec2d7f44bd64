#include <gtest/gtest.h>

#include <string>

#include "PlatformChoice.h"

namespace sonarix {
namespace {

TEST(PlatformChoice, XWaylandUnderThePlasmaAndGnomeCompositorsOnly) {
  const struct {
    PlatformSurroundings surroundings;
    std::string platform;
  } cases[] = {
      // KWin and mutter keep an X11 window where the program puts it.
      {{false, true, true, "KDE"}, "xcb;wayland"},
      {{false, true, true, "GNOME"}, "xcb;wayland"},
      {{false, true, true, "ubuntu:GNOME"}, "xcb;wayland"},
      {{false, true, true, "GNOME-Classic:GNOME"}, "xcb;wayland"},
      // sway places both kinds in the middle: native, placed by its rule.
      {{false, true, true, "sway"}, ""},
      {{false, true, true, ""}, ""},
      // The user's own choice stands.
      {{true, true, true, "KDE"}, ""},
      // No XWayland to go to.
      {{false, true, false, "KDE"}, ""},
      // An X11 session: Qt's choice is xcb already.
      {{false, false, true, "KDE"}, ""},
      {{false, false, true, "XFCE"}, ""},
      // A name that only contains one of them is another desktop.
      {{false, true, true, "KDEish"}, ""},
  };
  for (const auto& entry : cases) {
    const auto& s = entry.surroundings;
    EXPECT_EQ(preferredPlatform(s), entry.platform)
        << "chosen " << s.chosenByUser << " wayland " << s.wayland << " xwayland " << s.xwayland
        << " desktop " << s.desktop;
  }
}

}  // namespace
}  // namespace sonarix
