#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "SearchQuery.h"
#include "ServiceAddress.h"

namespace sonarix {

class BrowserClient;
class HttpClient;
class MainWindow;
class SearchRun;

/// Runs the searches the main window asks for, each a SearchRun on the fetch
/// client: the window's progress bar moves with the blocks of the page, the
/// page goes to the browser process (pageShown once it is on its way), and a
/// failure is told in the program's message box while the window is still
/// busy; either way the window is idle again after it. Each search asks the
/// service set last (the built-in one until then), by the route decided for
/// it when it starts (serviceRoute), which the fetch client and the browser
/// process are given.
class SearchController final : public QObject {
  Q_OBJECT

 public:
  /// Writes the result file into resultDirectory, which ends with a "/".
  SearchController(MainWindow& window, HttpClient& http, BrowserClient& browser,
                   const QString& resultDirectory, QObject* parent = nullptr);

  /// Returns the result file's path.
  const QString& resultFilePath() const;
  /// Deletes the result file, if it is the one the program left.
  void removeResultFile();
  /// Drops the running search: nothing of it reaches the user.
  void abandon();

  /// Sets the service the searches from now on ask and its access key (empty for
  /// none); runtimeDir is the user's runtime folder ($XDG_RUNTIME_DIR), where the
  /// user's own service has its socket (empty for none).
  void setService(const ServiceAddress& address, const QString& key, const QString& runtimeDir);
  /// Returns the service the searches ask.
  const ServiceAddress& serviceAddress() const { return *address_; }

 public Q_SLOTS:
  /// Starts the search the window asked for (it is busy by then); a request
  /// that cannot be made leaves it idle again at once.
  void start(const QString& query, sonarix::SearchMode mode, sonarix::SearchCategory category);

 Q_SIGNALS:
  /// The page of a search has been handed to the browser process, whose
  /// results window is shown.
  void pageShown();

 private Q_SLOTS:
  void advanceProgress();
  void pageReceived();
  void showPage(const QString& path);
  void showFailure(const QString& message);

 private:
  MainWindow& window_;
  HttpClient& http_;
  BrowserClient& browser_;
  SearchRun* run_;
  std::optional<ServiceAddress> address_;
  QString key_;
  QString runtimeDir_;
};

}  // namespace sonarix
