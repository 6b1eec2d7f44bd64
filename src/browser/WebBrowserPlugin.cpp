#include "WebBrowserPlugin.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QQuickWindow>
#include <QWebEngineView>

namespace sonarix {
namespace {

// A file the browser does not show itself (an audio file sent as an attachment, say)
// is saved where the user says; the engine drops the request unless it is accepted here.
void saveWhereTheUserSays(QWidget* browser, QWebEngineDownloadRequest* download) {
  const QString suggested =
      QDir(download->downloadDirectory()).filePath(download->downloadFileName());
  const QString path =
      QFileDialog::getSaveFileName(browser->window(), QStringLiteral("Сохранить файл"), suggested);
  if (path.isEmpty()) {
    download->cancel();
    return;
  }
  const QFileInfo target(path);
  download->setDownloadDirectory(target.absolutePath());
  download->setDownloadFileName(target.fileName());
  download->accept();
}

}  // namespace

QWidget* WebBrowserPlugin::createBrowser(QWidget* window) {
  // The engine's views draw through Qt Quick with the OpenGL context the program shares.
  if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  auto* view = new QWebEngineView(window);
  view->setObjectName(QStringLiteral("resultsBrowser"));
  view->setAccessibleName(QStringLiteral("Результаты поиска"));

  // Off the record: the untrusted page leaves nothing on disk from one run to the next.
  auto* profile = new QWebEngineProfile;
  QWebEngineSettings* settings = profile->settings();
  // The page is untrusted: it must not read the user's files. Its pictures, scripts,
  // links and audio come from the search service, which a local page may reach only
  // with remote access allowed; cross-origin reads stay under the usual rules.
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, view,
                   [view](QWebEngineDownloadRequest* download) {
                     saveWhereTheUserSays(view, download);
                   });

  auto* page = new QWebEnginePage(profile, view);
  // The page's child, so that the profile goes only once the page is gone.
  profile->setParent(page);
  // There is one browser window: a page asking for a new one gets this one.
  QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
                   [page](QWebEngineNewWindowRequest& request) { request.openIn(page); });
  view->setPage(page);
  return view;
}

void WebBrowserPlugin::load(QWidget* browser, const QUrl& url) {
  static_cast<QWebEngineView*>(browser)->load(url);
}

}  // namespace sonarix
