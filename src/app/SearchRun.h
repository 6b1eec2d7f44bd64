#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "ResultFile.h"
#include "SearchQuery.h"
#include "ServiceAddress.h"

namespace sonarix {

class HttpClient;

/// Runs a search from the query to the result file, without widgets: composes the
/// request URL (the query as Windows-1251 bytes), makes the GET on the HTTP
/// client and turns each of the client's endings into one outcome: the page,
/// its marked sections deleted, written to the result file (pageReceived, then
/// pageSaved once it is there) or a failure with the message the user is told
/// (failed; for an ending with no outcome event of its own, the message that
/// fits how far the request got; for a refusal by the service, the message of
/// that refusal; for a page that cannot be written, kPageNotSavedMessage, the
/// file left as it was). SearchController shows what it reports.
class SearchRun final : public QObject {
  Q_OBJECT

 public:
  /// These are the messages of the failures, as the user reads them: the three of the
  /// network and the answer, the two of the service's refusals (a key it did
  /// not take; a server on this computer that another user started), and the
  /// one of a page that cannot be written (a full disk).
  static const QString kFailureMessage;
  static const QString kConnectionFailedMessage;
  static const QString kHostNotFoundMessage;
  static const QString kKeyRefusedMessage;
  static const QString kAnotherUsersServerMessage;
  static const QString kPageNotSavedMessage;

  explicit SearchRun(HttpClient& http, QObject* parent = nullptr);

  /// Sets where a page is written: the result file in the given directory (with a
  /// trailing "/").
  void setResultDirectory(const QString& directory);
  /// Returns the result file's path.
  const QString& resultFilePath() const { return resultFilePath_; }
  /// Deletes the result file, if it is the one the program left (see ResultFile::remove).
  void removeResultFile() { resultFile_.remove(); }

  /// Sets the service the searches from now on ask (the built-in one until set).
  void setServiceAddress(const ServiceAddress& address) { authority_ = address.authority(); }

  /// Starts a search; a run still under way is dropped. Returns false, with nothing to
  /// follow, when the request could not be made.
  bool start(const QString& query, SearchMode mode, SearchCategory category);
  /// Drops the running search: it reports nothing more.
  void abandon();

 Q_SIGNALS:
  /// A block of the page arrived.
  void progressed();
  /// The page has come whole and the result file holds it; pageSaved follows.
  void pageReceived();
  /// The result file holds the page.
  void pageSaved(const QString& path);
  /// The search failed; message is what the user is told.
  void failed(const QString& message);

 private Q_SLOTS:
  void savePage();

 private:
  HttpClient& http_;
  QString resultFilePath_;
  ResultFile resultFile_;
  std::string authority_{kSearchServerHost};
};

}  // namespace sonarix
