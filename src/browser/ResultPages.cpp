#include "ResultPages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "ServiceOrigin.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(pagesLog, "sonarix.browser.pages")

// Names the one host of the scheme's addresses.
constexpr char kHost[] = "results";
// Names the path of the page shown in place of one that took too much memory.
constexpr char kMemoryPagePath[] = "/too-much-memory";
// The page's own charset decides how its bytes are read, as for a local file.
constexpr char kPageType[] = "text/html";

constexpr char kMemoryPageHtml[] =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
    "<title>Sonarix</title></head>"
    "<body style=\"font:15px/1.5 sans-serif;margin:24px\">"
    "<p>Страница заняла слишком много памяти и была закрыта.</p></body></html>";

QUrl addressOf(const QString& path) {
  QUrl url;
  url.setScheme(QString::fromLatin1(ResultPages::kScheme));
  url.setHost(QString::fromLatin1(kHost));
  url.setPath(path);
  return url;
}

}  // namespace

void ResultPages::registerScheme() {
  if (schemeRegistered()) return;
  QWebEngineUrlScheme scheme(kScheme);
  // Has a host, so that a page's relative links resolve on it.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // A page is a secure context, as a local file is, and its scripts may fetch its
  // relative addresses (which lead to the service) under the usual rules.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool ResultPages::schemeRegistered() {
  return QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme;
}

QUrl ResultPages::memoryPage() {
  return addressOf(QString::fromLatin1(kMemoryPagePath));
}

ResultPages::ResultPages(const ServiceOrigin& service, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), service_(service) {}

QUrl ResultPages::add(const QString& path) {
  const QFileInfo file(path);
  const QString address = QLatin1Char('/') + file.fileName();
  files_.insert(address, file.absoluteFilePath());
  return addressOf(address);
}

void ResultPages::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kHost)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (url.path() == QLatin1String(kMemoryPagePath)) {
    auto* content = new QBuffer(job);
    content->setData(QByteArray(kMemoryPageHtml));
    content->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html; charset=utf-8"), content);
    return;
  }
  const auto file = files_.constFind(url.path());
  if (file != files_.constEnd()) {
    auto* content = new QFile(*file, job);
    if (!content->open(QIODevice::ReadOnly)) {
      qCInfo(pagesLog, "cannot open %s: %s", qUtf8Printable(*file),
             qUtf8Printable(content->errorString()));
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    job->reply(QByteArrayLiteral(kPageType), content);
    return;
  }
  // A relative link of the page leads to the same path and query on the service.
  if (service_.host().isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->redirect(service_.routed(service_.unrelayed(url)));
}

}  // namespace sonarix
