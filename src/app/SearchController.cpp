#include "SearchController.h"

#include <QLoggingCategory>

#include "BrowserClient.h"
#include "ErrorReport.h"
#include "HttpClient.h"
#include "MainWindow.h"
#include "SearchRun.h"
#include "SearchServer.h"
#include "ServiceRoute.h"

namespace sonarix {

namespace {

Q_LOGGING_CATEGORY(searchLog, "sonarix.search")

}  // namespace

SearchController::SearchController(MainWindow& window, HttpClient& http, BrowserClient& browser,
                                   const QString& resultDirectory, QObject* parent)
    : QObject(parent),
      window_(window),
      http_(http),
      browser_(browser),
      run_(new SearchRun(http, this)),
      address_(parseServiceAddress(kSearchServerHost)) {
  run_->setResultDirectory(resultDirectory);
  connect(run_, &SearchRun::progressed, this, &SearchController::advanceProgress);
  connect(run_, &SearchRun::pageReceived, this, &SearchController::pageReceived);
  connect(run_, &SearchRun::pageSaved, this, &SearchController::showPage);
  connect(run_, &SearchRun::failed, this, &SearchController::showFailure);
}

const QString& SearchController::resultFilePath() const {
  return run_->resultFilePath();
}

void SearchController::removeResultFile() {
  run_->removeResultFile();
}

void SearchController::abandon() {
  run_->abandon();
}

void SearchController::setService(const ServiceAddress& address, const QString& key,
                                  const QString& runtimeDir) {
  address_ = address;
  key_ = key;
  runtimeDir_ = runtimeDir;
  run_->setServiceAddress(address);
}

void SearchController::start(const QString& query, SearchMode mode, SearchCategory category) {
  runGuarded([&] {
    // The user's own service's socket may have come or gone since the last search.
    const ServiceRoute route = serviceRoute(*address_, key_, runtimeDir_);
    http_.setServiceSocket(route.socketPath);
    http_.setServiceKey(route.key);
    browser_.setService(QStringLiteral("http://") + QString::fromStdString(address_->authority()),
                        route.key, route.socketPath);
    if (!run_->start(query, mode, category) && window_.isBusy()) window_.setIdle();
  });
}

void SearchController::advanceProgress() {
  runSilently([this] { window_.advanceProgress(); });
}

void SearchController::pageReceived() {
  runSilently([this] {
    window_.completeProgress();
    window_.setIdle();
  });
}

void SearchController::showPage(const QString& path) {
  // A page the browser process cannot be given (the file gone, the browser
  // program missing) ends the hand-off with the standard error report; the
  // main window stays as it is, idle.
  runGuarded([this, &path] {
    browser_.navigate(path);
    if (!browser_.isVisible()) browser_.show();
    Q_EMIT pageShown();
  });
}

void SearchController::showFailure(const QString& message) {
  runSilently([this, &message] {
    // The log keeps what the user is told, with the fetch's own words for why, for whoever
    // looks into a search that failed.
    qCInfo(searchLog, "the search ended with the message \"%s\" (%s)", qUtf8Printable(message),
           qUtf8Printable(http_.lastError()));
    // The window stays busy while the message is up, so no second search can start.
    showMessage(message);
    window_.setIdle();
  });
}

}  // namespace sonarix
