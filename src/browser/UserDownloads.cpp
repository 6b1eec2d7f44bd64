#include "UserDownloads.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>
#include <algorithm>

#include "PrivateFolder.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(downloadLog, "sonarix.browser.download")

QString downloadsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

// Moves a complete download from the cache to where the user said, replacing what
// is there (the save dialog has asked about that).
bool moveInto(const QString& from, const QString& to) {
  if (QFileInfo::exists(to) && !QFile::remove(to)) return false;
  if (QFile::rename(from, to)) return true;  // QFile::rename copies across file systems
  QFile::remove(to);
  return false;
}

}  // namespace

UserDownloads::UserDownloads(QWebEnginePage* page, QWidget* window, QString partialFolder)
    : QObject(window), page_(page), window_(window), partialFolder_(std::move(partialFolder)) {
  makePrivateFolder(partialFolder_);
  page_->profile()->setDownloadPath(partialFolder_);
  connect(page_->profile(), &QWebEngineProfile::downloadRequested, this,
          &UserDownloads::handleRequest);
}

UserDownloads::~UserDownloads() {
  cancelAll();
}

void UserDownloads::clearPartialFolder(const QString& partialFolder) {
  QDir folder(partialFolder);
  if (folder.exists()) folder.removeRecursively();
}

void UserDownloads::userActed() {
  sinceUserAction_.start();
}

void UserDownloads::handleRequest(QWebEngineDownloadRequest* download) {
  if (awaiting_) {
    awaiting_ = false;
    take(download);
    return;
  }
  const bool followsUser =
      sinceUserAction_.isValid() && sinceUserAction_.elapsed() <= kUserActionMs;
  if (!followsUser || asking_) {
    qCInfo(downloadLog, "a download the page started by itself is refused: %s",
           qUtf8Printable(download->url().toDisplayString()));
    download->cancel();
    return;
  }
  sinceUserAction_.invalidate();  // allows one download per action
  askWhere(download);
}

void UserDownloads::askWhere(QWebEngineDownloadRequest* download) {
  const QUrl url = download->url();
  const bool savePage = download->isSavePageDownload();
  const QString name = download->downloadFileName();
  // Nothing is fetched while the user decides: the engine's request is dropped here.
  download->cancel();

  auto* dialog = new QFileDialog(window_, QStringLiteral("Сохранить файл"),
                                 QDir(downloadsFolder()).filePath(name));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Uses Qt's own dialog, translated with the program's texts, whatever the desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  asking_ = true;
  reportRunning();
  connect(dialog, &QFileDialog::fileSelected, this,
          [this, url, savePage](const QString& target) { fetch(url, savePage, target); });
  connect(dialog, &QObject::destroyed, this, [this] {
    asking_ = false;
    reportRunning();
  });
  dialog->open();
}

void UserDownloads::fetch(const QUrl& url, bool savePage, const QString& target) {
  awaiting_ = true;
  awaitedTarget_ = target;
  const QString partial =
      QDir(partialFolder_).filePath(QStringLiteral("%1.part").arg(++partialNumber_));
  if (savePage) {
    page_->save(partial, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
  } else {
    page_->download(url, QFileInfo(partial).fileName());
  }
}

void UserDownloads::take(QWebEngineDownloadRequest* download) {
  Accepted taken;
  taken.request = download;
  taken.target = awaitedTarget_;
  // Writes the download always into the cache folder, under a name of the program's own.
  if (!download->isSavePageDownload()) {
    download->setDownloadDirectory(partialFolder_);
    download->setDownloadFileName(QStringLiteral("%1.part").arg(partialNumber_));
  }
  taken.partialPath = QDir(download->downloadDirectory()).filePath(download->downloadFileName());

  auto* progress = new QProgressDialog(
      QStringLiteral("Загрузка файла «%1»").arg(QFileInfo(taken.target).fileName()),
      QStringLiteral("Отмена"), 0, 0, window_);
  progress->setWindowTitle(QStringLiteral("Сохранение файла"));
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setMinimumDuration(0);
  taken.progress = progress;
  connect(progress, &QProgressDialog::canceled, download, &QWebEngineDownloadRequest::cancel);
  connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, progress,
          [download, progress] {
            const qint64 total = download->totalBytes();
            if (total > 0) {
              progress->setMaximum(100);
              progress->setValue(int(download->receivedBytes() * 100 / total));
            }
          });
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
          [this, download] { finish(download); });
  accepted_.push_back(taken);
  download->accept();
  progress->show();
  reportRunning();
}

void UserDownloads::finish(QWebEngineDownloadRequest* download) {
  const auto it = std::find_if(accepted_.begin(), accepted_.end(),
                               [download](const Accepted& a) { return a.request == download; });
  if (it == accepted_.end()) return;
  const Accepted done = *it;
  accepted_.erase(it);
  if (done.progress) done.progress->close();
  if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
    if (!moveInto(done.partialPath, done.target)) {
      QFile::remove(done.partialPath);
      // The box is not modal to the program: the tray program's commands keep coming.
      auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonarix"),
                                  QStringLiteral("Не удалось сохранить файл %1").arg(done.target),
                                  QMessageBox::Ok, window_);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
    }
  } else {
    QFile::remove(done.partialPath);
    if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
      qCInfo(downloadLog, "download interrupted: %s",
             qUtf8Printable(download->interruptReasonString()));
    }
  }
  reportRunning();
}

void UserDownloads::cancelAll() {
  awaiting_ = false;
  for (const Accepted& a : std::vector<Accepted>(accepted_)) {
    if (a.request) a.request->cancel();
    QFile::remove(a.partialPath);
  }
  accepted_.clear();
  reportRunning();
}

bool UserDownloads::isRunning() const {
  return asking_ || awaiting_ || !accepted_.empty();
}

void UserDownloads::reportRunning() {
  const bool running = isRunning();
  if (running == reportedRunning_) return;
  reportedRunning_ = running;
  Q_EMIT runningChanged(running);
}

}  // namespace sonarix
