#pragma once

#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <memory>

#include "settings/ProxySettings.h"
#include "settings/SettingsStore.h"
#include "shell/MainEnvironment.h"
#include "windows/CornerPlacement.h"

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMenu;
class QTimer;

namespace Ui {
class TFormMain;
}

namespace sonarix {

class HttpClient;
class MainPeers;

/// The main window: the query box, the search mode and category, Search and
/// Reset, the progress bar; and the non-visual parts of the program's shell:
/// the HTTP client, the tray icon with its menu and the busy animation. Closing
/// it only hides it until "Выход" is chosen.
class TFormMain final : public QWidget {
  Q_OBJECT

 public:
  TFormMain(MainPeers& peers, const MainEnvironment& environment, QWidget* parent = nullptr);
  ~TFormMain() override;

  /// The HTTP client every search runs through.
  HttpClient& NMHTTPMain() const { return *http_; }
  /// The proxy settings as loaded at creation, for the options dialog's creation.
  const ProxySettings& LoadedProxySettings() const { return proxySettings_; }
  /// True once "Выход" has gone past saving the settings.
  bool ExitRequested() const { return exitRequested_; }
  /// The directory of the result file, with a trailing "/".
  const QString& AppDir() const { return appDir_; }
  /// True from SetDisable to SetDefault.
  bool IsBusy() const { return busy_; }
  /// The animation frame (1 to 4) the next tick shows.
  int IconFrame() const { return iconFrame_; }
  /// The idle icon and the four animation frames.
  const QIcon& IdleIcon() const { return idleIcon_; }
  const std::array<QIcon, 4>& IconFrames() const { return iconFrames_; }

  /// Places the window at the bottom-right of the desktop by its outer size.
  void FindCoordinates();
  /// The idle state: inputs enabled, text emptied, name and MP3 chosen, animation stopped.
  void SetDefault();
  /// The busy state: inputs disabled, animation started.
  void SetDisable();

  void FormCreate();
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void ComboBoxSearchChange();
  /// Key: the character typed (13 Enter, 27 Esc), passed on unchanged.
  void ComboBoxSearchKeyPress(QChar& Key);
  void ButtonSearchClick();
  void ButtonResetClick();
  void RadioButtonForNameClick();
  void RadioButtonForWordsClick();
  void RadioButtonForSingerClick();
  /// The tray icon's activation: a left click toggles the window.
  void LMDTrayIconMainMouseUp(QSystemTrayIcon::ActivationReason reason);
  void TimerIconTimer();
  void MFindClick();
  void MNetworkClick();
  void MAboutClick();
  void MExitClick();
  void NMHTTPMainPacketRecvd();
  void NMHTTPMainSuccess();
  void NMHTTPMainFailure();
  void NMHTTPMainConnectionFailed();
  void NMHTTPMainInvalidHost();
  /// The request ended with an error and no outcome event.
  void NMHTTPMainError();

 Q_SIGNALS:
  /// A close of the window was allowed: the program ends.
  void Closed();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectHandlers();
  void LoadSettings();
  void SaveSettings();
  /// Saving, abandoning the request, deleting the result file, ExitRequested.
  void TakeExitSteps();
  void ShowFailure(const QString& message);
  void ToggleFromTray();

  /// Keeps the window at the corner while the window manager frames it. Made
  /// first: every event of the window goes to it, and the children made below
  /// send the window theirs at once.
  CornerPlacement placement_;
  std::unique_ptr<Ui::TFormMain> ui;
  MainPeers& peers_;
  const MainEnvironment environment_;
  HttpClient* http_;
  QSystemTrayIcon* LMDTrayIconMain;
  std::unique_ptr<QMenu> PopupMenuTray;
  QTimer* TimerIcon;
  /// Qt's own widget of an XEmbed tray icon (X11), whose releases are the clicks.
  QPointer<QWidget> xembedTray_;

  QIcon idleIcon_;
  std::array<QIcon, 4> iconFrames_;
  int iconFrame_ = 1;
  bool exitRequested_ = false;
  bool busy_ = false;
  QString appDir_;
  ProxySettings proxySettings_;
  /// Opened by LoadSettings, written by SaveSettings, kept to the end.
  std::unique_ptr<SettingsStore> store_;
};

}  // namespace sonarix
