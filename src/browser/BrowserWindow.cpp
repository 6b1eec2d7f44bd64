#include "BrowserWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWindow>

#include <utility>

#include "Accessibility.h"
#include "BrowserPage.h"
#include "BrowserView.h"
#include "EngineObjects.h"
#include "EngineProcesses.h"
#include "Icons.h"
#include "ProcessKill.h"
#include "PromptFrames.h"
#include "ResultPages.h"
#include "ServiceInterceptor.h"
#include "ServiceRelay.h"
#include "UserDownloads.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(windowLog, "sonarix.browser.window")

// The engine gives this code to a navigation replaced by a later one (net::ERR_ABORTED).
constexpr int kAborted = -3;
// The reports of an ended page process are let pass this long before its page is
// loaded again.
constexpr int kRestartMs = 100;

}  // namespace

BrowserWindow::BrowserWindow(const QString& partialFolder, qint64 pageMemoryCap, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      pageMemoryCap_(pageMemoryCap) {
  installAccessibleInterfaces();
  setWindowTitle(QStringLiteral("Sonarix - Результаты поиска"));
  setWindowIcon(QIcon(idleIconPath()));
  setFixedSize(kOuterWidth, kOuterHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Keeps the profile off the record: the untrusted page leaves nothing on disk from one
  // run to the next.
  profile_ = new QWebEngineProfile(this);
  QWebEngineSettings* settings = profile_->settings();
  // The page is untrusted: it must not read the user's files. Its pictures, scripts,
  // links and audio come from the search service, which a local page may reach only
  // with remote access allowed; cross-origin reads stay under the usual rules.
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  // The search service's requests that take its key or its socket are relayed.
  profile_->setUrlRequestInterceptor(new ServiceInterceptor(service_, profile_));
  if (ServiceOrigin::relaySchemeRegistered()) {
    profile_->installUrlSchemeHandler(ServiceOrigin::kRelayScheme,
                                      new ServiceRelay(service_, profile_));
  } else {
    qCWarning(windowLog, "the scheme %s is not registered: the service cannot be relayed",
              ServiceOrigin::kRelayScheme);
  }
  // The pages are shown under addresses of their own, which name no local folder.
  if (ResultPages::schemeRegistered()) {
    pages_ = new ResultPages(service_, profile_);
    profile_->installUrlSchemeHandler(ResultPages::kScheme, pages_);
  } else {
    qCWarning(windowLog, "the scheme %s is not registered: pages are shown as local files",
              ResultPages::kScheme);
  }

  view_ = new BrowserView(this);
  page_ = new BrowserPage(profile_, view_);
  view_->setPage(page_);
  layout->addWidget(view_);
  auto* frames = new PromptFrames(*view_, this);
  // Draws a page's first frames without delay.
  connect(page_, &QWebEnginePage::loadFinished, frames, &PromptFrames::hurryFrames);
  connect(frames, &PromptFrames::drawn, this, [this] {
    if (uncoverOnDrawing_) uncoverPage();
  });
  downloads_ = new UserDownloads(page_, this, partialFolder);
  connect(view_, &BrowserView::userActed, downloads_, &UserDownloads::userActed);
  connect(page_, &QWebEnginePage::loadingChanged, this, &BrowserWindow::followLoading);
  coverTime_.setSingleShot(true);
  coverTime_.setInterval(kCoverMs);
  // A page that takes long (a picture that does not come) is shown as far as it is;
  // a view that draws nothing once shown is uncovered all the same.
  connect(&coverTime_, &QTimer::timeout, this, [this] {
    if (uncoverOnDrawing_)
      uncoverPage();
    else
      revealPage();
  });
  answerCheck_.setSingleShot(true);
  answerCheck_.setInterval(kPageAnswerMs);
  connect(&answerCheck_, &QTimer::timeout, this, &BrowserWindow::checkAnswer);
  // The engine tells of a new page process by the one signal or, when the process was
  // not ready yet, by neither: the process of each page that loads is looked at too.
  connect(page_, &QWebEnginePage::renderProcessPidChanged, this, &BrowserWindow::capPageProcess);
  connect(page_, &QWebEnginePage::loadingChanged, this,
          [this] { capPageProcess(page_->renderProcessPid()); });
  connect(
      page_, &QWebEnginePage::renderProcessTerminated, this,
      [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { loadAgain(status); });
  // Input reaches the engine's own child widgets, so it is watched for the whole program.
  qApp->installEventFilter(this);
}

BrowserWindow::~BrowserWindow() {
  qApp->removeEventFilter(this);
  // The page goes before its profile (the view, its parent, is a child of this window).
  delete view_;
}

QUrl BrowserWindow::addressOf(const QString& path) {
  if (pages_ == nullptr) return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  return pages_->add(path);
}

void BrowserWindow::navigate(const QString& path) {
  requested_ = addressOf(path);
  reloaded_ = false;
  const int question = ++questions_;
  askedProcess_ = page_->renderProcessPid();
  page_->load(requested_);
  if (askedProcess_ <= 0) return;
  // Meanwhile the page in the window is asked whether it answers: the next page
  // does not wait for the answer, but one that does not answer (a script that
  // loops, which keeps the next page out) is ended with its process, and the next
  // page goes into a new one (renderProcessTerminated). Any answer counts, an
  // empty one too (the engine gives one when the page goes).
  answerCheck_.start();
  page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                       [this, question](const QVariant&) {
                         if (question != questions_ || !answerCheck_.isActive()) return;
                         answerCheck_.stop();
                         qCDebug(windowLog, "the page answered");
                       });
}

void BrowserWindow::setService(const QString& origin, const QByteArray& key,
                               const QString& socketPath) {
  service_.set(origin, key, socketPath);
}

void BrowserWindow::checkAnswer() {
  qCInfo(windowLog, "the page does not answer: its process %lld is ended", askedProcess_);
  killProcess(askedProcess_);
}

void BrowserWindow::capPageProcess(qint64 pid) {
  if (pid <= 0 || pid == cappedProcess_) return;
  cappedProcess_ = pid;
  qCDebug(windowLog, "page process %lld", pid);
  capPageProcessMemory(pid, pageMemoryCap_);
  // The zygotes run by the time the first page process does.
  if (std::exchange(zygotesWatched_, true)) return;
  watchEngineZygotes(*this, [this] { Q_EMIT engineLost(); });
}

void BrowserWindow::loadAgain(QWebEnginePage::RenderProcessTerminationStatus status) {
  answerCheck_.stop();
  // A page process that crashed went past its memory, most likely (its heap could
  // not grow): its page gives way to one that says so, once. Otherwise (ended by
  // checkAnswer(), or killed) the page asked for last is loaded into a new one.
  const bool crashed = status == QWebEnginePage::CrashedTerminationStatus ||
                       status == QWebEnginePage::AbnormalTerminationStatus;
  if (crashed && pages_ != nullptr && page_->url() != ResultPages::memoryPage()) {
    requested_ = ResultPages::memoryPage();
  } else if (requested_.isEmpty() || reloaded_) {
    return;
  }
  reloaded_ = restarting_ = true;
  QTimer::singleShot(kRestartMs, this, [this] {
    restarting_ = false;
    if (!requested_.isEmpty()) page_->load(requested_);
  });
}

void BrowserWindow::followLoading(const QWebEngineLoadingInfo& info) {
  if (info.url() != requested_) return;
  qCDebug(windowLog, "loading %d", int(info.status()));
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      requested_.clear();
      revealPage();
      Q_EMIT navigated();
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (info.errorCode() == kAborted || restarting_) break;  // it was replaced, or it loads again
      requested_.clear();
      revealPage();
      Q_EMIT navigationFailed(info.errorString());
      break;
    default:
      break;
  }
}

bool BrowserWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Resize && cover_ != nullptr) cover_->setGeometry(rect());
  placement_.follow(*this, *event);
  return handled;
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event) {
  if (handleInput(watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}

// The application-wide filter also sees the browser engine's own objects.
SONARIX_ON_ENGINE_OBJECTS bool BrowserWindow::isOwnWidget(QObject* watched) const {
  if (!watched->isWidgetType()) return false;
  return static_cast<QWidget*>(watched)->window() == this;
}

bool BrowserWindow::handleInput(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::KeyPress)
    return false;
  // Handles the page's own widgets only: the dialogs of the downloads are windows of
  // their own.
  if (!isOwnWidget(watched)) return false;
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::AltModifier &&
        (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
      page_->triggerAction(key->key() == Qt::Key_Left ? QWebEnginePage::Back
                                                      : QWebEnginePage::Forward);
      return true;
    }
    downloads_->userActed();
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton) {
    if (type == QEvent::MouseButtonPress)
      page_->triggerAction(mouse->button() == Qt::BackButton ? QWebEnginePage::Back
                                                             : QWebEnginePage::Forward);
    return true;
  }
  downloads_->userActed();
  return false;
}

void BrowserWindow::showWithPage() {
  if (isVisible()) return;
  // The view holds the last page, or at the first showing the page the engine was
  // warmed up with: neither is to be seen while the new one loads.
  if (!requested_.isEmpty() && cover_ == nullptr) {
    // The cover lies outside the layout, over the view, and is white, as a page without
    // colours of its own. It is made for the while only: the window's children are its
    // view alone.
    cover_ = new QWidget(this);
    cover_->setAutoFillBackground(true);
    QPalette blank = cover_->palette();
    blank.setColor(QPalette::Window, Qt::white);
    cover_->setPalette(blank);
    cover_->setGeometry(rect());
    cover_->show();
    // Hidden, the view is not drawn by the engine until the new page is there; shown
    // then, the engine draws it at once, rather than at its next frame time.
    view_->hide();
    uncoverOnDrawing_ = false;
    coverTime_.start();
  }
  show();
}

bool BrowserWindow::isPageCovered() const {
  return cover_ != nullptr;
}

void BrowserWindow::showView() {
  if (!view_->isHidden()) return;
  view_->show();
  view_->setFocus();
}

void BrowserWindow::revealPage() {
  if (!isPageCovered() || uncoverOnDrawing_) return;
  showView();
  uncoverOnDrawing_ = true;
  coverTime_.start();
}

void BrowserWindow::uncoverPage() {
  coverTime_.stop();
  uncoverOnDrawing_ = false;
  delete cover_;
  cover_ = nullptr;
  showView();
}

void BrowserWindow::setVisible(bool visible) {
  if (!visible) uncoverPage();
  // Places the window before it is mapped: on X11 a window first placed while unmapped
  // keeps its frame's top-left corner where it was put once the window manager frames
  // it. Restoring a minimised window does not come here, so it keeps its place.
  const bool showing = visible && !isVisible();
  if (showing) placement_.place(*this);
  QWidget::setVisible(visible);
  if (showing) {
    raise();
    activateWindow();
  }
}

void BrowserWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reportVisibility(true);
}

void BrowserWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimising sends a spontaneous hide; the window stays visible.
  reportVisibility(isVisible());
}

void BrowserWindow::reportVisibility(bool visible) {
  if (visible == reportedVisible_) return;
  reportedVisible_ = visible;
  qCDebug(windowLog, "%s", visible ? "shown" : "hidden");
  Q_EMIT visibilityChanged(visible);
}

}  // namespace sonarix
