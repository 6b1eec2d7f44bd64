#include "BrowserSession.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWebEnginePage>

#include "BrowserPage.h"
#include "BrowserWindow.h"
#include "HelperChannel.h"
#include "UserDownloads.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(sessionLog, "sonarix.browser")

std::string_view flag(bool on) {
  return on ? "1" : "0";
}

}  // namespace

BrowserSession::BrowserSession(HelperChannel& channel, BrowserWindow& window, QObject* parent)
    : QObject(parent), channel_(channel), window_(window) {
  connect(&channel_, &HelperChannel::received, this, &BrowserSession::carry);
  connect(&channel_, &HelperChannel::closed, this, &BrowserSession::quit);
  connect(&window_, &BrowserWindow::visibilityChanged, this, [this](bool visible) {
    channel_.send(visible ? browser_report::kShown : browser_report::kHidden);
  });
  connect(&window_, &BrowserWindow::navigated, this,
          [this] { channel_.send(browser_report::kLoaded); });
  connect(&window_, &BrowserWindow::navigationFailed, this, [this](const QString& reason) {
    channel_.send(browser_report::kFailed, reason.toStdString());
  });
  connect(&window_.page(), &QWebEnginePage::recentlyAudibleChanged, this,
          [this](bool audible) { channel_.send(browser_report::kAudible, flag(audible)); });
  connect(&window_.downloads(), &UserDownloads::runningChanged, this,
          [this](bool running) { channel_.send(browser_report::kDownloading, flag(running)); });
}

void BrowserSession::carry(const HelperMessage& command) {
  qCDebug(sessionLog, "command %s", command.verb.c_str());
  if (command.verb == browser_command::kNavigate) {
    window_.navigate(QString::fromStdString(command.argument));
  } else if (command.verb == browser_command::kShow) {
    window_.showWithPage();
  } else if (command.verb == browser_command::kHide) {
    window_.hide();
  } else if (command.verb == browser_command::kQuit) {
    quit();
  } else if (command.verb == browser_command::kKey) {
    serviceKey_ = QByteArray::fromStdString(command.argument);
  } else if (command.verb == browser_command::kService) {
    const std::size_t space = command.argument.find(' ');
    const std::string origin = command.argument.substr(0, space);
    const std::string socket =
        space == std::string::npos ? std::string() : command.argument.substr(space + 1);
    window_.setService(QString::fromStdString(origin), serviceKey_,
                       QFile::decodeName(QByteArray::fromStdString(socket)));
  } else {
    qCWarning(sessionLog, "unknown command %s: ignored", command.verb.c_str());
  }
}

void BrowserSession::quit() {
  window_.downloads().cancelAll();
  Q_EMIT quitRequested();
}

}  // namespace sonarix
