#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include "ServiceOrigin.h"
#include "WindowPlacement.h"

class QEvent;
class QObject;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace sonarix {

class BrowserPage;
class BrowserView;
class ResultPages;
class UserDownloads;

/// Shows the results window of the browser process: the cleaned result page in the
/// browser engine's view, filling the window. Each time it is shown it is sized
/// 600 x 600 (frame included) and centred on the desktop; while visible, a new page
/// neither raises, restores nor moves it. Closing it hides it and keeps the page.
/// Alt+Left and Alt+Right, and the mouse's back and forward buttons, go back and
/// forward.
class BrowserWindow final : public QWidget {
  Q_OBJECT

 public:
  /// These give the window's outer size (frame included) on every show.
  static constexpr int kOuterWidth = 600;
  static constexpr int kOuterHeight = 600;

  /// Limits the memory each page process may map writable (capPageProcessMemory()):
  /// far above what any result page needs, far below what would stop the machine.
  static constexpr qint64 kPageMemoryCap = qint64(2) * 1024 * 1024 * 1024;

  /// Makes the window, whose downloads are written into partialFolder until they are
  /// complete, and whose page processes may hold pageMemoryCap bytes each.
  explicit BrowserWindow(const QString& partialFolder, qint64 pageMemoryCap = kPageMemoryCap,
                         QWidget* parent = nullptr);
  ~BrowserWindow() override;

  /// The page in the window may take this long to answer before the next page is
  /// loaded into a new page process: a page that never answers (a script that
  /// loops) cannot keep the next one out.
  static constexpr int kPageAnswerMs = 500;
  /// The window is drawn unseen this long when the process starts.
  static constexpr int kWarmUpMs = 300;

  /// Loads the local file at path (a file-system path) under an address that names
  /// no local folder (ResultPages); the outcome comes as navigated() or
  /// navigationFailed().
  void navigate(const QString& path);
  /// Returns the address under which the local file at path is shown.
  QUrl addressOf(const QString& path);

  /// Showing a hidden window first sizes and centres it.
  void setVisible(bool visible) override;

  /// A window shown keeps its page covered this long while the new page loads before
  /// it shows it as far as it is, and after that at most this long until the page is
  /// uncovered.
  static constexpr int kCoverMs = 300;
  /// Shows a hidden window at once. With the page of the last navigate() still
  /// loading, it shows a blank in the page's stead until the new page has loaded
  /// (or failed) and its first frame is drawn, so that it never shows the page the
  /// view held (the last one, or the warm-up page at the first showing): the window
  /// manager maps it while the page loads.
  void showWithPage();
  /// Whether the blank stands over the page.
  bool isPageCovered() const;

  BrowserPage& page() const { return *page_; }
  UserDownloads& downloads() const { return *downloads_; }

  /// Sets the search service the pages link to (ServiceOrigin::set()): from now on
  /// the pages' requests to its origin, when it has a key or a socket, are
  /// relayed with the key, through the socket or over TCP.
  void setService(const QString& origin, const QByteArray& key, const QString& socketPath);

 Q_SIGNALS:
  /// The window went from hidden to visible (true) or back (false).
  void visibilityChanged(bool visible);
  /// The page of the last navigate() has loaded.
  void navigated();
  /// The page of the last navigate() could not be opened, for reason.
  void navigationFailed(const QString& reason);
  /// The engine can start no more page processes: one of its zygotes has ended
  /// (watchEngineZygotes()).
  void engineLost();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followLoading(const QWebEngineLoadingInfo& info);
  void capPageProcess(qint64 pid);
  void loadAgain(QWebEnginePage::RenderProcessTerminationStatus status);
  void checkAnswer();
  bool isOwnWidget(QObject* watched) const;
  bool handleInput(QObject* watched, QEvent* event);
  void reportVisibility(bool visible);
  /// Shows the view hidden under the blank, with the focus.
  void showView();
  void revealPage();
  void uncoverPage();

  ServiceOrigin service_;
  qint64 pageMemoryCap_;
  qint64 cappedProcess_ = 0;  // is the page process last limited
  bool zygotesWatched_ = false;
  QWebEngineProfile* profile_;
  ResultPages* pages_ = nullptr;
  BrowserPage* page_;
  BrowserView* view_;
  UserDownloads* downloads_;
  QUrl requested_;
  bool reportedVisible_ = false;
  // These track the question to the page process whether it answers before the next
  // page is loaded.
  QTimer answerCheck_;
  qint64 askedProcess_ = 0;
  int questions_ = 0;
  // The page asked for last is loaded once more after its process ended; what the
  // ended process reports about it meanwhile does not count.
  bool reloaded_ = false;
  bool restarting_ = false;
  // These hold the blank over the page of a window shown, until the new page has drawn.
  QWidget* cover_ = nullptr;
  QTimer coverTime_;
  bool uncoverOnDrawing_ = false;

  /// Centres the frame at the outer size on each showing, once the frame is known.
  WindowPlacement placement_{WindowPlacement::centredAtOuterSize({kOuterWidth, kOuterHeight}),
                             WindowPlacement::Following::UntilFramed};
};

}  // namespace sonarix
