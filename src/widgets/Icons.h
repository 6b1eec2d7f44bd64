#pragma once

#include <QIcon>
#include <QString>

#include <array>

// The program's pictures are compiled in from resources/sonarix.qrc. Reach them
// through these functions: calling any of them also links the pictures into the
// program (they live in a static library, see Icons.cpp).
namespace sonarix {

/// Counts the pictures in the busy animation.
inline constexpr int kFrameCount = 4;

/// Names the tray menu's images, in the order of the menu image list (indices 0 to 3).
enum class MenuImage { Find = 0, Network = 1, About = 2, Exit = 3 };

/// Lists the sizes, in pixels, in which the application icon is drawn.
inline constexpr std::array<int, 8> AppIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

/// Lists the sizes, in pixels, in which the tray icon and each animation frame are drawn.
inline constexpr std::array<int, 10> TrayIconSizes{16, 20, 22, 24, 28, 32, 40, 48, 56, 64};

/// Returns ":/icons/idle.png", the idle tray icon, 16 x 16, 32-bit, which is also the main
/// window's icon.
QString idleIconPath();

/// Returns ":/icons/frameN.png" for frame 1 to 4 of the busy animation; empty for any
/// other number.
QString frameIconPath(int frame);

/// Returns ":/icons/menu-find.png" or one of its siblings: the image of one tray menu
/// command.
QString menuIconPath(MenuImage image);

/// Returns ":/icons/app-N.png" for a size in AppIconSizes; empty for any other size.
QString appIconPath(int size);

/// Returns the application icon with every size of AppIconSizes, each read when drawn.
QIcon appIcon();

/// Returns the picture of the tray icon in one of TrayIconSizes: frame 0 is the idle
/// icon, 1 to 4 the animation frames; empty for any other frame or size.
QString trayIconPath(int frame, int size);

/// Returns the idle tray icon (frame 0) or an animation frame (1 to 4) with every size
/// of TrayIconSizes, so that a panel asking for any size gets a sharp picture;
/// each is read when drawn.
QIcon trayIcon(int frame);

}  // namespace sonarix
