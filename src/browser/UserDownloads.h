#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <vector>

class QProgressDialog;
class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWidget;

namespace sonarix {

/// Lets a page download only by the user's hand. A download that follows a real action of the
/// user (a click or key in the page, a choice in the page's context menu) is
/// asked for in a save dialog first, and nothing of it is fetched before the user
/// accepts: the engine's request is dropped, and fetched anew once the user has
/// chosen where. It is written into a folder of the program's cache, shown with
/// its progress and a cancel button, and moved where the user said once complete;
/// cancelled, failed or cut off by the end of the process, it leaves no file there
/// (the folder is emptied when the next browser process starts). A download the
/// page starts by itself is refused.
class UserDownloads final : public QObject {
  Q_OBJECT

 public:
  /// A user's action lets a download follow it for this long, as the engine's own
  /// user activation lasts.
  static constexpr int kUserActionMs = 5000;

  /// Handles the downloads of page's profile; window is the save and progress
  /// dialogs' parent, and partialFolder is where unfinished downloads are written.
  UserDownloads(QWebEnginePage* page, QWidget* window, QString partialFolder);
  ~UserDownloads() override;

  /// Removes whatever an earlier process left in partialFolder.
  static void clearPartialFolder(const QString& partialFolder);

  /// Notes that the user did something in the page (a click, a key): one download may
  /// follow.
  void userActed();

  /// Cancels every download: nothing of them stays on disk.
  void cancelAll();

  /// Whether a download the user accepted runs (or its save dialog is open).
  bool isRunning() const;

 Q_SIGNALS:
  /// Tells that isRunning() changed.
  void runningChanged(bool running);

 private:
  struct Accepted {
    QPointer<QWebEngineDownloadRequest> request;
    QPointer<QProgressDialog> progress;
    QString partialPath;
    QString target;
  };

  void handleRequest(QWebEngineDownloadRequest* download);
  void askWhere(QWebEngineDownloadRequest* download);
  void fetch(const QUrl& url, bool savePage, const QString& target);
  void take(QWebEngineDownloadRequest* download);
  void finish(QWebEngineDownloadRequest* download);
  void reportRunning();

  QWebEnginePage* page_;
  QWidget* window_;
  QString partialFolder_;
  QElapsedTimer sinceUserAction_;
  bool asking_ = false;
  // These hold the download the user accepted, until the engine hands it back to be
  // taken.
  QString awaitedTarget_;
  bool awaiting_ = false;
  std::vector<Accepted> accepted_;
  int partialNumber_ = 0;
  bool reportedRunning_ = false;
};

}  // namespace sonarix
