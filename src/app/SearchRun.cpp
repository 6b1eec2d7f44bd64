#include "SearchRun.h"

#include <QFileInfo>

#include <cstddef>
#include <filesystem>
#include <string>

#include "ErrorReport.h"
#include "HttpClient.h"
#include "MarkedSections.h"
#include "ResultFileName.h"
#include "Windows1251.h"

namespace sonarix {

const QString SearchRun::kFailureMessage =
    QStringLiteral("Не удалось получить данные с сервера, повторите попытку!");
const QString SearchRun::kConnectionFailedMessage =
    QStringLiteral("Не удалось соединиться с сервером!");
const QString SearchRun::kHostNotFoundMessage = QStringLiteral("Сервер не найден!");
const QString SearchRun::kKeyRefusedMessage =
    QStringLiteral("Сервер поиска не принял ключ доступа!");
const QString SearchRun::kAnotherUsersServerMessage =
    QStringLiteral("Сервер поиска на этом компьютере запущен другим пользователем!");
const QString SearchRun::kPageNotSavedMessage =
    QStringLiteral("Не удалось сохранить страницу результатов!");

SearchRun::SearchRun(HttpClient& http, QObject* parent) : QObject(parent), http_(http) {
  setResultDirectory(QString());
  connect(&http_, &HttpClient::bytesReceived, this, &SearchRun::progressed);
  connect(&http_, &HttpClient::succeeded, this, &SearchRun::savePage);
  // A refusal by the service ends the run as a failure or a connection that
  // is not made; the user is told what stands in the way.
  connect(&http_, &HttpClient::failed, this, [this] {
    Q_EMIT failed(http_.lastRefusal() == HttpClient::Refusal::KeyRefused ? kKeyRefusedMessage
                                                                         : kFailureMessage);
  });
  connect(&http_, &HttpClient::connectionFailed, this, [this] {
    Q_EMIT failed(http_.lastRefusal() == HttpClient::Refusal::AnotherUsersServer
                      ? kAnotherUsersServerMessage
                      : kConnectionFailedMessage);
  });
  connect(&http_, &HttpClient::hostNotFound, this, [this] { Q_EMIT failed(kHostNotFoundMessage); });
  // An ending without an outcome event (a time-out, a connection reset, an
  // answer the client cannot use) is a failure too: the user is told, in the
  // message that fits how far the request got, rather than left with an
  // unexplained return to idle.
  connect(&http_, &HttpClient::errorOccurred, this, [this] {
    switch (http_.lastStage()) {
      case HttpClient::Stage::Lookup:
        Q_EMIT failed(kHostNotFoundMessage);
        return;
      case HttpClient::Stage::Connection:
        Q_EMIT failed(kConnectionFailedMessage);
        return;
      case HttpClient::Stage::Answer:
        break;
    }
    Q_EMIT failed(kFailureMessage);
  });
}

void SearchRun::setResultDirectory(const QString& directory) {
  resultFilePath_ =
      directory + QString::fromLatin1(kResultFileName.data(), qsizetype(kResultFileName.size()));
  // The path in the system's own form: UTF-8 bytes on Linux, UTF-16 on Windows.
  resultFile_ = ResultFile(QFileInfo(resultFilePath_).filesystemFilePath());
}

bool SearchRun::start(const QString& query, SearchMode mode, SearchCategory category) {
  const std::string url =
      composeSearchUrl(mode, category, encodeWindows1251(query.toStdString()), authority_);
  return runSilently([this, &url] { http_.get(QByteArray::fromStdString(url)); });
}

void SearchRun::abandon() {
  http_.abort();
}

void SearchRun::savePage() {
  // A page that cannot be written (a full disk) fails the run: the previous
  // page stays whole in the file, and the user is told.
  const bool saved = runSilently([this] {
    const QByteArray& body = http_.body();
    resultFile_.write(
        deleteMarkedSections(std::string(body.constData(), std::size_t(body.size()))));
  });
  if (!saved) {
    Q_EMIT failed(kPageNotSavedMessage);
    return;
  }
  Q_EMIT pageReceived();
  Q_EMIT pageSaved(resultFilePath_);
}

}  // namespace sonarix
