#include "Icons.h"

#include <algorithm>

#include "FileIconEngine.h"

// The rcc output is an object of a static library, and nothing refers to it by
// name, so the linker would leave it out of the program and with it the
// pictures. Registering the resource here refers to it: whatever uses a path
// from this file also links the pictures in.
static int RegisterSonarixResources() {
  Q_INIT_RESOURCE(sonarix);
  return 0;
}

namespace sonarix {
namespace {

[[maybe_unused]] const int ResourcesRegistered = RegisterSonarixResources();

}  // namespace

QString idleIconPath() {
  return QStringLiteral(":/icons/idle.png");
}

QString frameIconPath(int frame) {
  if (frame < 1 || frame > kFrameCount) return {};
  return QStringLiteral(":/icons/frame%1.png").arg(frame);
}

QString menuIconPath(MenuImage image) {
  switch (image) {
    case MenuImage::Find:
      return QStringLiteral(":/icons/menu-find.png");
    case MenuImage::Network:
      return QStringLiteral(":/icons/menu-network.png");
    case MenuImage::About:
      return QStringLiteral(":/icons/menu-about.png");
    case MenuImage::Exit:
      return QStringLiteral(":/icons/menu-exit.png");
  }
  return {};
}

QString appIconPath(int size) {
  if (std::find(AppIconSizes.begin(), AppIconSizes.end(), size) == AppIconSizes.end()) return {};
  return QStringLiteral(":/icons/app-%1.png").arg(size);
}

// The engine gets its files before the icon is made: QIcon::addFile on an
// icon whose engine has none replaces the engine with Qt's own.
QIcon appIcon() {
  auto* engine = new FileIconEngine;
  for (const int size : AppIconSizes)
    engine->addFile(appIconPath(size), QSize(size, size), QIcon::Normal, QIcon::Off);
  return QIcon(engine);
}

QString trayIconPath(int frame, int size) {
  if (frame < 0 || frame > kFrameCount) return {};
  if (std::find(TrayIconSizes.begin(), TrayIconSizes.end(), size) == TrayIconSizes.end()) return {};
  const QString base = frame == 0 ? idleIconPath() : frameIconPath(frame);
  if (size == 16) return base;
  return base.chopped(4) + QStringLiteral("-%1.png").arg(size);
}

QIcon trayIcon(int frame) {
  auto* engine = new FileIconEngine;
  for (const int size : TrayIconSizes) {
    const QString path = trayIconPath(frame, size);
    if (!path.isEmpty()) engine->addFile(path, QSize(size, size), QIcon::Normal, QIcon::Off);
  }
  return QIcon(engine);
}

}  // namespace sonarix
