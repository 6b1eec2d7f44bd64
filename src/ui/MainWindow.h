#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "SearchForm.h"
#include "SearchQuery.h"
#include "WindowPlacement.h"

class QButtonGroup;
class QCloseEvent;
class QEvent;
class QKeyEvent;

namespace Ui {
class MainWindow;
}

namespace sonarix {

/// Shows the search window: the query box with the past queries, the kind of search
/// and the category, Search and Reset, the progress bar. It shows the state it
/// is given (idle or busy, the progress) and emits what the user asks for; what
/// a search or a close then does is the application's. Its controls are made
/// when it is first shown, and may be let go while it is hidden and idle
/// (releaseWidgets): meanwhile what they held is one SearchForm, from which the
/// next showing makes them again as they were.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Whether the window is busy: from setBusy to setIdle.
  bool isBusy() const { return busy_; }

  /// Whether the window's controls exist.
  bool hasWidgets() const { return ui != nullptr; }
  /// Makes the window's controls from the form they left unless they exist;
  /// every showing does it first.
  void buildWidgets();
  /// Keeps what the controls hold (the history, the query typed, the kind of
  /// search and the category) in the form and deletes them, unless the window
  /// is shown or busy.
  void releaseWidgets();
  /// Returns what the controls hold, or held when they were let go.
  SearchForm form() const;
  /// Returns the history as the query box's list holds it, or held when it was let go.
  QStringList history() const;
  /// Replaces the query box's list (with the stored history, at start-up).
  void setHistory(const QStringList& history);

  void setVisible(bool visible) override;

  /// Places the window at the bottom-right of the desktop by its outer size.
  void placeAtCorner();
  /// Puts the window in the idle state: inputs enabled, text emptied, name and MP3
  /// chosen, the progress bar hidden.
  void setIdle();
  /// Puts the window in the busy state: inputs disabled.
  void setBusy();
  /// Moves the progress bar on, up to its maximum, as a block of the page arrives.
  void advanceProgress();
  /// Fills the progress bar once the page has come whole.
  void completeProgress();
  /// Closes the window as the program ends: this close, and every one after
  /// it, is accepted without closeRequested.
  void closeForGood();

 public Q_SLOTS:
  /// Shows the window at the corner, in front of the others (the tray menu's "Найти").
  void showSearch();
  /// Shows the window, or closes it when it is shown (a left click on the tray icon).
  void toggle();

 Q_SIGNALS:
  /// Tells that Search or Enter was pressed: the query is now the history's newest
  /// entry, and the window is busy with the progress bar at its start.
  void searchRequested(const QString& query, sonarix::SearchMode mode,
                       sonarix::SearchCategory category);
  /// Reset or Esc has emptied the query and the list.
  void resetRequested();
  /// The window was shown or hidden (minimising is neither).
  void visibilityChanged(bool visible);
  /// The user closed the window (its close box, or close()): the handler says
  /// what that means, by hiding the window or by closeForGood; otherwise the
  /// window stays.
  void closeRequested();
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
  /// Applies the phrase rule: a phrase is never looked for in MP3.
  void modeChosen(sonarix::SearchMode mode);

 private:
  /// Puts the radio buttons in their groups, each with the value it stands for as
  /// its id, which is the one mapping between them; it runs each time they are made.
  void groupRadioButtons();
  /// Connects the controls' signals, each time they are made.
  void connectControls();
  void prepareShow();
  /// Enter runs the search, Esc the reset.
  void handleSearchKey(Qt::Key key);

  SearchForm readControls() const;
  /// Returns the query box's list.
  QStringList listItems() const;
  /// Fills the controls with the form.
  void showForm(const SearchForm& form);
  /// Checks the radio buttons of mode and category.
  void check(SearchMode mode, SearchCategory category);
  /// Does the controls' part of setIdle.
  void showIdleControls();
  /// Enables the controls as the state asks: none while busy; when idle all but
  /// the texts' category (never offered), MP3 unless a phrase is looked for,
  /// and Search and Reset once there is a query.
  void enableControls();

  /// Keeps the window at the corner while the window manager frames it. It is made
  /// first, since every event of the window goes to it, and the children made below
  /// send the window theirs at once.
  WindowPlacement placement_;
  /// Is null until the first showing, and again once released.
  std::unique_ptr<Ui::MainWindow> ui;
  /// These are null while the controls do not exist; they are children of the group
  /// boxes.
  QButtonGroup* modes_ = nullptr;
  QButtonGroup* categories_ = nullptr;
  /// Holds what the controls held while they do not exist, and an empty form while they
  /// do.
  SearchForm form_;
  bool busy_ = false;
  /// Whether a close event is being handled.
  bool closing_ = false;
  /// Whether the program ends, so that closes are accepted.
  bool closingForGood_ = false;
};

}  // namespace sonarix
