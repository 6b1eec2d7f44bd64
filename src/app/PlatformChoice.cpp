#include "PlatformChoice.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <sstream>

namespace sonarix {

std::string preferredPlatform(const PlatformSurroundings& surroundings) {
  if (surroundings.chosenByUser || !surroundings.wayland || !surroundings.xwayland) return {};
  // XDG_CURRENT_DESKTOP is a colon-separated list.
  std::istringstream names(surroundings.desktop);
  for (std::string name; std::getline(names, name, ':');) {
    if (name == "KDE" || name == "GNOME" || name == "GNOME-Classic") return "xcb;wayland";
  }
  return {};
}

void preferCornerPlacingPlatform(int argc, char* argv[]) {
  PlatformSurroundings surroundings;
  surroundings.chosenByUser = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      surroundings.chosenByUser = true;
  surroundings.wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  surroundings.xwayland = !qEnvironmentVariableIsEmpty("DISPLAY");
  surroundings.desktop = qgetenv("XDG_CURRENT_DESKTOP").toStdString();
  const std::string platform = preferredPlatform(surroundings);
  if (!platform.empty()) qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
}

}  // namespace sonarix
