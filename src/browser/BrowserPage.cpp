#include "BrowserPage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineNewWindowRequest>

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(pageLog, "sonarix.browser.page")

// Returns the text the engine hands to javaScriptConfirm() for a page's question before it
// is left (QWebEnginePage's own, translated as the engine translates it).
QString leaveQuestion() {
  return QCoreApplication::translate(
      "QWebEnginePage",
      "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  // There is one browser window: a page asking for a new one gets this one.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { request.openIn(this); });
  // window.close() from the page closes nothing: the window is the program's.
  connect(this, &QWebEnginePage::windowCloseRequested, this,
          [] { qCInfo(pageLog, "the page asked to close the window: ignored"); });
}

void BrowserPage::logDialog(const char* kind, const QUrl& securityOrigin, const QString& message) {
  ++dialogsAnswered_;
  if (dialogsAnswered_ <= kDialogsLogged) {
    qCInfo(pageLog, "%s from %s not shown: %s", kind, qUtf8Printable(securityOrigin.toString()),
           qUtf8Printable(message.left(200)));
  } else if (dialogsAnswered_ == kDialogsLogged + 1) {
    qCInfo(pageLog, "the page asks for more dialogs: answered as cancelled, no longer logged");
  }
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
  logDialog("alert", securityOrigin, msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
  if (msg == leaveQuestion()) {
    logDialog("leave question", securityOrigin, msg);
    return true;
  }
  logDialog("confirm", securityOrigin, msg);
  return false;
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                   const QString& /*defaultValue*/, QString* /*result*/) {
  logDialog("prompt", securityOrigin, msg);
  return false;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode /*mode*/, const QStringList& /*oldFiles*/,
                                     const QStringList& /*acceptedMimeTypes*/) {
  logDialog("file chooser", url(), QString());
  return {};
}

}  // namespace sonarix
