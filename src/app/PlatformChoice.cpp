#include "PlatformChoice.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sonarix {

std::string preferredPlatform(const PlatformSurroundings& surroundings) {
  if (surroundings.chosenByUser || !surroundings.wayland || !surroundings.xwayland) return {};
  // XDG_CURRENT_DESKTOP is a colon-separated list.
  const std::string_view names = surroundings.desktop;
  for (std::size_t start = 0; start <= names.size();) {
    const std::size_t end = std::min(names.find(':', start), names.size());
    const std::string_view name = names.substr(start, end - start);
    if (name == "KDE" || name == "GNOME" || name == "GNOME-Classic") return "xcb;wayland";
    start = end + 1;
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
