#pragma once

#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <memory>

#include "ProxySettings.h"
#include "SettingsStore.h"
#include "MainEnvironment.h"
#include "CornerPlacement.h"

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMenu;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace sonarix {

class HttpClient;
class MainPeers;

/// The main window: the query box, the search mode and category, Search and
/// Reset, the progress bar; and the non-visual parts of the program's shell:
/// the HTTP client, the tray icon with its menu and the busy animation. Closing
/// it only hides it until "Выход" is chosen.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(MainPeers& peers, const MainEnvironment& environment, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The HTTP client every search runs through.
  HttpClient& httpClient() const { return *http_; }
  /// The proxy settings as loaded at creation, for the options dialog's creation.
  const ProxySettings& loadedProxySettings() const { return proxySettings_; }
  /// True once "Выход" has gone past saving the settings.
  bool exitRequested() const { return exitRequested_; }
  /// The directory of the result file, with a trailing "/".
  const QString& appDir() const { return appDir_; }
  /// True from setBusy to setIdle.
  bool isBusy() const { return busy_; }
  /// The animation frame (1 to 4) the next tick shows.
  int iconFrame() const { return iconFrame_; }
  /// The idle icon and the four animation frames.
  const QIcon& idleIcon() const { return idleIcon_; }
  const std::array<QIcon, 4>& iconFrames() const { return iconFrames_; }

  /// Places the window at the bottom-right of the desktop by its outer size.
  void placeAtCorner();
  /// The idle state: inputs enabled, text emptied, name and MP3 chosen, animation stopped.
  void setIdle();
  /// The busy state: inputs disabled, animation started.
  void setBusy();
  /// True while the program has a notification area to live in.
  bool isTrayAvailable() const { return trayAvailable_; }

 public Q_SLOTS:
  /// The tray menu's "Найти": the window shown at the corner, in front.
  void showSearch();
  /// The tray menu's "Выход": the settings saved, the search abandoned, the window closed.
  void exitProgram();
  /// What a left click on the tray icon does: shows the window, or hides it.
  void toggle();
  /// A notification area appeared: the tray icon goes there (made now if
  /// there was none at start) and closing the window only hides it from now on.
  void adoptTray();

 Q_SIGNALS:
  /// A close of the window was allowed: the program ends.
  void closed();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private Q_SLOTS:
  void updateButtons();
  void search();
  void reset();
  void byNameChosen();
  void byWordsChosen();
  void bySingerChosen();
  /// The tray icon's activation: a left click toggles the window.
  void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
  void showNextFrame();
  void showOptions();
  void showAbout();
  void advanceProgress();
  void searchSucceeded();
  void searchFailed();
  void searchConnectionFailed();
  void searchHostNotFound();
  /// The request ended with an error and no outcome event.
  void searchErrorOccurred();

 private:
  void connectSlots();
  void makeTrayIcon();
  void startUp();
  void prepareShow();
  /// Whether a close may go ahead (the window is hidden either way).
  bool canClose();
  /// Enter runs the search, Esc the reset.
  void handleSearchKey(Qt::Key key);
  void loadSettings();
  void saveSettings();
  /// Saving, abandoning the request, deleting the result file, exitRequested.
  void takeExitSteps();
  void showFailure(const QString& message);
  void toggleFromTray();

  /// Keeps the window at the corner while the window manager frames it. Made
  /// first: every event of the window goes to it, and the children made below
  /// send the window theirs at once.
  CornerPlacement placement_;
  std::unique_ptr<Ui::MainWindow> ui;
  MainPeers& peers_;
  const MainEnvironment environment_;
  bool trayAvailable_;
  HttpClient* http_;
  /// Null until there is a notification area.
  QSystemTrayIcon* trayIcon_;
  std::unique_ptr<QMenu> trayMenu_;
  QTimer* animationTimer_;
  /// Qt's own widget of an XEmbed tray icon (X11), whose releases are the clicks.
  QPointer<QWidget> xembedTray_;

  QIcon idleIcon_;
  std::array<QIcon, 4> iconFrames_;
  int iconFrame_ = 1;
  bool exitRequested_ = false;
  bool busy_ = false;
  QString appDir_;
  ProxySettings proxySettings_;
  /// Opened by loadSettings, written by saveSettings, kept to the end.
  std::unique_ptr<SettingsStore> store_;
};

}  // namespace sonarix
