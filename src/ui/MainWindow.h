#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

#include "MainEnvironment.h"
#include "ProxySettings.h"
#include "SearchForm.h"
#include "SearchQuery.h"
#include "SettingsStore.h"
#include "WindowPlacement.h"

class QButtonGroup;
class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMenu;

namespace Ui {
class MainWindow;
}

namespace sonarix {

class HttpClient;
class MainPeers;
class SearchRun;
class TrayIcon;

/// The main window: the query box, the search mode and category, Search and
/// Reset, the progress bar; and the non-visual parts of the program's shell:
/// the HTTP client and the search run on it, the tray icon (with the busy
/// animation) and its menu. Closing it only hides it until "Выход" is chosen.
/// The window's controls are made when it is first shown, and may be let go
/// while it is hidden and idle (releaseWidgets): meanwhile what they held is
/// one SearchForm, from which the next showing makes them again as they were.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(MainPeers& peers, const MainEnvironment& environment, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The HTTP client every search runs through.
  HttpClient& httpClient() const { return *http_; }
  /// The proxy settings as loaded at creation (applied to the client when on),
  /// for the options dialog's creation.
  const ProxySettings& loadedProxySettings() const { return proxySettings_; }
  /// True once "Выход" has gone past saving the settings.
  bool exitRequested() const { return exitRequested_; }
  /// The directory of the result file, with a trailing "/".
  const QString& appDir() const { return appDir_; }
  /// True from setBusy to setIdle.
  bool isBusy() const { return busy_; }
  /// True while the program has a notification area to live in.
  bool isTrayAvailable() const { return trayAvailable_; }
  /// The animation frame (1 to 4) the next tick shows.
  int iconFrame() const;
  /// The idle icon.
  const QIcon& idleIcon() const { return idleIcon_; }
  /// The four animation frames, loaded at the first call (the first search).
  const std::array<QIcon, 4>& iconFrames();

  /// Whether the window's controls exist.
  bool hasWidgets() const { return ui != nullptr; }
  /// Makes the window's controls from the form they left unless they exist;
  /// every showing does it first.
  void buildWidgets();
  /// Keeps what the controls hold (the history, the query typed, the kind of
  /// search and the category) in the form and deletes them, unless the window
  /// is shown or busy.
  void releaseWidgets();
  /// What the controls hold, or held when they were let go.
  SearchForm form() const;
  /// The history as the query box's list holds it, or held when it was let go.
  QStringList history() const;

  void setVisible(bool visible) override;

  /// Places the window at the bottom-right of the desktop by its outer size.
  void placeAtCorner();
  /// The idle state: inputs enabled, text emptied, name and MP3 chosen, animation stopped.
  void setIdle();
  /// The busy state: inputs disabled, animation started.
  void setBusy();

 public Q_SLOTS:
  /// The tray menu's "Найти": the window shown at the corner, in front.
  void showSearch();
  /// The tray menu's "Выход": the settings saved, the search abandoned, the window closed.
  /// A save that fails is reported, and the user is asked whether to quit without it.
  void exitProgram();
  /// The session's end or SIGTERM: the steps of "Выход" without a question, so
  /// that the program always ends; a save that fails is told on standard error.
  void endProgram();
  /// What a left click on the tray icon does: shows the window, or hides it.
  void toggle();
  /// A notification area appeared: the tray icon goes there (made now if
  /// there was none at start, shown again if the last one went away) and
  /// closing the window only hides it from now on.
  void adoptTray();
  /// There is no notification area (none at start, or the one there was
  /// went away): the window is shown at the corner and is the program, closing
  /// it is "Выход"; the tray icon, if made, is hidden until adoptTray.
  void goWithoutTray();

 Q_SIGNALS:
  /// A close of the window was allowed: the program ends.
  void closed();
  /// setBusy or setIdle changed isBusy.
  void busyChanged(bool busy);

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
  /// The phrase rule: a phrase is never looked for in MP3.
  void modeChosen(sonarix::SearchMode mode);
  /// A left click on the tray icon toggles the window.
  void toggleFromTray();
  void showOptions();
  void showAbout();
  void advanceProgress();
  void pageReceived();
  /// The page handed to the results window, which comes up in place of this one.
  void showPage(const QString& path);
  /// Still busy while the message is up, idle once it is closed.
  void showFailure(const QString& message);

 private:
  void makeTrayMenu();
  /// The tray menu's commands and the search run's outcomes, once.
  void connectSlots();
  /// The radio buttons in their groups, each with the value it stands for as
  /// its id: the one mapping between them, each time they are made.
  void groupRadioButtons();
  /// The controls' signals, each time they are made.
  void connectControls();
  void makeTrayIcon();
  void startUp();
  void prepareShow();
  /// Whether a close may go ahead (the window is hidden either way).
  bool canClose();
  /// Enter runs the search, Esc the reset.
  void handleSearchKey(Qt::Key key);
  void loadSettings();
  void saveSettings();
  /// Saving (on a failure, the report and the question whether to quit all the
  /// same), then the steps after it; exitRequested tells whether they were taken.
  void takeExitSteps();
  /// Abandoning the request, deleting the result file, exitRequested.
  void finishExit();

  /// Keeps the window at the corner while the window manager frames it. Made
  /// first: every event of the window goes to it, and the children made below
  /// send the window theirs at once.
  WindowPlacement placement_;
  /// Null until the first showing, and again once released.
  std::unique_ptr<Ui::MainWindow> ui;
  MainPeers& peers_;
  const MainEnvironment environment_;
  bool trayAvailable_;
  HttpClient* http_;
  SearchRun* run_;
  /// Null until there is a notification area.
  TrayIcon* trayIcon_;
  std::unique_ptr<QMenu> trayMenu_;

  SearchForm readControls() const;
  /// The query box's list.
  QStringList listItems() const;
  /// Fills the controls with the form.
  void showForm(const SearchForm& form);
  /// Checks the radio buttons of mode and category.
  void check(SearchMode mode, SearchCategory category);
  /// The controls' part of setIdle.
  void showIdleControls();
  /// Enables the controls as the state asks: none while busy; when idle all but
  /// the texts' category (never offered), MP3 unless a phrase is looked for,
  /// and Search and Reset once there is a query.
  void enableControls();

  /// Null while the controls do not exist; children of the group boxes.
  QButtonGroup* modes_ = nullptr;
  QButtonGroup* categories_ = nullptr;
  /// What the controls hold while they do not exist, and an empty form while they do.
  SearchForm form_;

  QIcon idleIcon_;
  /// Null icons until iconFrames() loads them.
  std::array<QIcon, 4> iconFrames_;
  bool exitRequested_ = false;
  /// The failed save's report or question of "Выход" is up.
  bool askingToQuit_ = false;
  bool busy_ = false;
  QString appDir_;
  ProxySettings proxySettings_;
  /// Opened by loadSettings, written by saveSettings, kept to the end.
  std::unique_ptr<SettingsStore> store_;
};

}  // namespace sonarix
