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

/// Puts the program in the notification area: the tray icon with its tooltip, its
/// menu ("Найти", "Настройка сети", "О программе", "Выход") and the busy
/// animation. The icon is made as soon as there is a notification area, at
/// start or when one appears later (adoptTray), and hidden while there is none
/// (goWithoutTray). It tells what the user chose; what that does is the
/// application's.
class TrayController final : public QObject {
  Q_OBJECT

 public:
  /// Starts with or without a notification area, as trayAvailable says.
  explicit TrayController(bool trayAvailable, QObject* parent = nullptr);
  ~TrayController() override;

  /// Whether the program has a notification area to live in.
  bool isTrayAvailable() const { return trayAvailable_; }
  /// Returns the icon; null until there is a notification area.
  TrayIcon* icon() const { return icon_; }
  /// Returns the icon's menu, made at once.
  QMenu& menu() const { return *menu_; }
  /// Returns the idle picture, in every size a panel asks for (also the main window's
  /// icon).
  const QIcon& idleIcon() const { return idleIcon_; }
  /// Returns the four animation frames, loaded at the first call (the first search).
  const std::array<QIcon, 4>& iconFrames();
  /// Returns the animation frame (1 to 4) the next tick shows.
  int iconFrame() const;

 public Q_SLOTS:
  /// Runs the busy animation while busy; when idle, the icon shows the idle picture.
  void setBusy(bool busy);
  /// Moves the icon into a notification area that appeared (made now if there was
  /// none at start, shown again if the last one went away).
  void adoptTray();
  /// Goes on without a notification area (none at start, or the one there was went
  /// away): the icon, if made, is hidden until adoptTray, and wentWithoutTray
  /// tells the program.
  void goWithoutTray();

 Q_SIGNALS:
  /// Tells of a left click on the icon; each click of a double click counts as one.
  void clicked();
  /// These tell of the menu's commands, in its order.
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
  /// Holds null icons until iconFrames() loads them.
  std::array<QIcon, 4> iconFrames_;
  TrayIcon* icon_ = nullptr;
};

}  // namespace sonarix
