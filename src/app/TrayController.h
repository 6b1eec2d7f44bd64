#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include "Icons.h"

class QMenu;

namespace sonarix {

class TrayIcon;

/// The program in the notification area: the tray icon with its tooltip, its
/// menu ("Найти", "Настройка сети", "О программе", "Выход") and the busy
/// animation. The icon is made as soon as there is a notification area, at
/// start or when one appears later (adoptTray), and hidden while there is none
/// (goWithoutTray). It tells what the user chose; what that does is the
/// application's.
class TrayController final : public QObject {
  Q_OBJECT

 public:
  /// trayAvailable: whether there is a notification area at start.
  explicit TrayController(bool trayAvailable, QObject* parent = nullptr);
  ~TrayController() override;

  /// True while the program has a notification area to live in.
  bool isTrayAvailable() const { return trayAvailable_; }
  /// The icon; null until there is a notification area.
  TrayIcon* icon() const { return icon_; }
  /// The icon's menu, made at once.
  QMenu& menu() const { return *menu_; }
  /// The idle picture, in every size a panel asks for (also the main window's icon).
  const QIcon& idleIcon() const { return idleIcon_; }
  /// The four animation frames, loaded at the first call (the first search).
  const std::array<QIcon, 4>& iconFrames();
  /// The animation frame (1 to 4) the next tick shows.
  int iconFrame() const;

 public Q_SLOTS:
  /// The busy animation runs while busy; idle, the icon shows the idle picture.
  void setBusy(bool busy);
  /// A notification area appeared: the icon goes there (made now if there was
  /// none at start, shown again if the last one went away).
  void adoptTray();
  /// There is no notification area (none at start, or the one there was went
  /// away): the icon, if made, is hidden until adoptTray, and wentWithoutTray
  /// tells the program.
  void goWithoutTray();

 Q_SIGNALS:
  /// A left click on the icon; each click of a double click is one.
  void clicked();
  /// The menu's commands, in its order.
  void findChosen();
  void optionsChosen();
  void aboutChosen();
  void exitChosen();
  /// goWithoutTray has taken the icon away: nothing but the window is left to
  /// reach the program by.
  void wentWithoutTray();

 private:
  void addItem(const char* name, const QString& caption, MenuImage image,
               void (TrayController::*chosen)());
  void makeIcon();

  bool trayAvailable_;
  bool busy_ = false;
  std::unique_ptr<QMenu> menu_;
  QIcon idleIcon_;
  /// Null icons until iconFrames() loads them.
  std::array<QIcon, 4> iconFrames_;
  TrayIcon* icon_ = nullptr;
};

}  // namespace sonarix
