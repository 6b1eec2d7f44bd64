#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace sonarix {

class BrowserClient;
class CornerDialog;
class HttpClient;
class MainWindow;
class MemoryRelease;

/// Decides when the program is idle and what it then gives back, each thing a
/// delay of its own after nothing needs it:
///
/// | what goes                                                  | once idle for   |
/// |------------------------------------------------------------|-----------------|
/// | the dialogs and the main window's controls, what Qt keeps  | kWindowsDelayMs |
/// | for drawing them (DrawingCaches), then the heap's free     |                 |
/// | memory                                                     |                 |
/// | the browser process                                        | kBrowserDelayMs |
/// | the fetch process                                          | kFetchDelayMs   |
/// | once all of the above are gone: the pages of code and      | kPagesDelayMs   |
/// | read-only files only this process maps, its hold on the    |                 |
/// | data files' pages, the stack's unused pages, the heap's    |                 |
/// | free memory again                                          |                 |
///
/// Idle means that no window is shown (the main window, a dialog, the results
/// window), no search runs, the results page neither plays nor downloads, and
/// no message box is up; the fetch process, which only searches need, does not
/// wait for the results window. The main window's showing starts both helper
/// processes: a search is likely.
///
/// It follows the windows' and the busy state's changes (the main window's and
/// each dialog's visibilityChanged, the main window's busyChanged, the browser
/// process's inUseChanged and the helpers' ends); each thing has one
/// single-shot timer, started when it becomes idle and stopped when it is
/// needed again, so nothing runs while the program is idle. A message box (a
/// report, the exit's question) runs a handler that returns to what it came
/// from: what comes due while one is up waits until it is answered, and then
/// its whole delay again.
class IdlePolicy final : public QObject {
  Q_OBJECT

 public:
  /// Names what the policy gives back, in the order of the table above.
  enum class Release { Windows, BrowserProcess, FetchProcess, Pages };
  Q_ENUM(Release)

  /// The windows stay hidden this long before they go: a search soon after the last
  /// finds them as they were.
  static constexpr int kWindowsDelayMs = 20000;
  /// The browser process stays this long once nothing needs it: a page reopened soon
  /// after shows at once.
  static constexpr int kBrowserDelayMs = 20000;
  /// The fetch process stays this long after the last search with the main window
  /// hidden.
  static constexpr int kFetchDelayMs = 30000;
  /// The pages go as soon as the last helper's end has been handled: nothing
  /// touches them until the user comes back.
  static constexpr int kPagesDelayMs = 0;

  /// Tells how long each thing stays once idle; tests give short ones.
  struct Delays {
    int windowsMs = kWindowsDelayMs;
    int browserMs = kBrowserDelayMs;
    int fetchMs = kFetchDelayMs;
    int pagesMs = kPagesDelayMs;

    /// The delay of that thing.
    int of(Release what) const;
  };

  IdlePolicy(MainWindow& mainWindow, BrowserClient& browser, HttpClient& http,
             MemoryRelease& memory, const Delays& delays, QObject* parent = nullptr);

  /// Watches a dialog just made: its showings count, and while it exists it is one of
  /// the windows to let go, by release (its owner's: the dialog is destroyed).
  void watch(CornerDialog& dialog, std::function<void()> release);

  /// Whether the time of that thing runs.
  bool isPending(Release what) const;
  /// Sets the delays from now on (a time that runs keeps its own).
  void setDelays(const Delays& delays);

 Q_SIGNALS:
  /// That thing has just been given back (a helper process asked to end).
  void released(sonarix::IdlePolicy::Release what);

 private:
  struct WatchedDialog {
    QPointer<CornerDialog> dialog;
    std::function<void()> release;
  };
  static constexpr int kReleases = 4;

  /// Starts the time of each thing that has just become idle, stops it for
  /// each that is needed.
  void update();
  /// Whether that thing is idle now: nothing needs it, and it is there to go.
  bool isIdle(Release what) const;
  /// Whether the main window or a dialog is shown.
  bool windowShown() const;
  bool windowsExist() const;
  void expire(Release what);
  void releaseWindows();
  /// The time starts again once the message box modal is answered.
  void waitFor(QWidget& modal);

  MainWindow& mainWindow_;
  BrowserClient& browser_;
  HttpClient& http_;
  MemoryRelease& memory_;
  Delays delays_;
  QList<WatchedDialog> dialogs_;
  QTimer timers_[kReleases];
  /// Whether each thing was idle at the last update: its time starts when it
  /// becomes idle, not again while it stays so.
  bool idle_[kReleases] = {};
};

}  // namespace sonarix
