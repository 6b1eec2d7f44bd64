#include "IdlePolicy.h"

#include <QApplication>
#include <QDialog>

#include "BrowserClient.h"
#include "CornerDialog.h"
#include "DrawingCaches.h"
#include "HttpClient.h"
#include "MainWindow.h"
#include "MemoryRelease.h"

namespace sonarix {

IdlePolicy::IdlePolicy(MainWindow& mainWindow, BrowserClient& browser, HttpClient& http,
                       MemoryRelease& memory, const Delays& delays, QObject* parent)
    : QObject(parent),
      mainWindow_(mainWindow),
      browser_(browser),
      http_(http),
      memory_(memory),
      delays_(delays) {
  for (int i = 0; i < kReleases; ++i) {
    timers_[i].setSingleShot(true);
    connect(&timers_[i], &QTimer::timeout, this, [this, i] { expire(Release(i)); });
    // What is idle as the policy starts has nothing to give back yet: the pages
    // hold what the start-up has just loaded, which the first showing needs.
    idle_[i] = isIdle(Release(i));
  }
  connect(&mainWindow_, &MainWindow::visibilityChanged, this, [this](bool visible) {
    // A search is likely: the helper processes start now rather than at the
    // search, and the first page is as quick as the next.
    if (visible) {
      browser_.prepare();
      http_.prepare();
    }
    update();
  });
  connect(&mainWindow_, &MainWindow::busyChanged, this, &IdlePolicy::update);
  connect(&browser_, &BrowserClient::inUseChanged, this, &IdlePolicy::update);
  connect(&browser_, &BrowserClient::ended, this, &IdlePolicy::update);
  connect(&http_, &HttpClient::released, this, &IdlePolicy::update);
}

void IdlePolicy::watch(CornerDialog& dialog, std::function<void()> release) {
  dialogs_.removeIf([](const WatchedDialog& watched) { return watched.dialog == nullptr; });
  dialogs_.append({&dialog, std::move(release)});
  connect(&dialog, &CornerDialog::visibilityChanged, this, &IdlePolicy::update);
  update();
}

bool IdlePolicy::isPending(Release what) const {
  return timers_[int(what)].isActive();
}

void IdlePolicy::setDelays(const Delays& delays) {
  delays_ = delays;
}

int IdlePolicy::Delays::of(Release what) const {
  switch (what) {
    case Release::Windows:
      return windowsMs;
    case Release::BrowserProcess:
      return browserMs;
    case Release::FetchProcess:
      return fetchMs;
    case Release::Pages:
      break;
  }
  return pagesMs;
}

bool IdlePolicy::windowShown() const {
  if (mainWindow_.isVisible()) return true;
  for (const WatchedDialog& watched : dialogs_)
    if (watched.dialog != nullptr && watched.dialog->isVisible()) return true;
  return false;
}

bool IdlePolicy::windowsExist() const {
  if (mainWindow_.hasWidgets()) return true;
  for (const WatchedDialog& watched : dialogs_)
    if (watched.dialog != nullptr) return true;
  return false;
}

bool IdlePolicy::isIdle(Release what) const {
  // The program's own windows and a search under way keep everything; the
  // results window, a page that plays and a download keep all but the fetch
  // process, which only searches need.
  const bool searching = windowShown() || mainWindow_.isBusy();
  const bool shown = searching || browser_.isInUse();
  switch (what) {
    case Release::Windows:
      return !shown && windowsExist();
    case Release::BrowserProcess:
      return !shown && browser_.isRunning();
    case Release::FetchProcess:
      return !searching && http_.isLoaded();
    case Release::Pages:
      break;
  }
  // Before then the ending helpers, and the windows drawn again, would touch
  // much of what the pages hold.
  return !windowsExist() && !browser_.isRunning() && !http_.isLoaded();
}

void IdlePolicy::update() {
  for (int i = 0; i < kReleases; ++i) {
    const bool idle = isIdle(Release(i));
    if (!idle) {
      timers_[i].stop();
    } else if (!idle_[i]) {
      timers_[i].start(delays_.of(Release(i)));
    }
    idle_[i] = idle;
  }
}

void IdlePolicy::expire(Release what) {
  if (!isIdle(what)) {
    update();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // Its time starts again once the box is answered.
    idle_[int(what)] = false;
    waitFor(*modal);
    return;
  }
  switch (what) {
    case Release::Windows:
      releaseWindows();
      break;
    case Release::BrowserProcess:
      browser_.release();
      break;
    case Release::FetchProcess:
      http_.release();
      break;
    case Release::Pages:
      // Gives back the code only the windows and the helpers' handling ran, the
      // data files (font caches, fonts, translations) the windows read, the stack
      // their building and drawing took, and what the helpers' handling freed
      // since the windows went; the heap last, as reading the process's
      // mappings takes some of it for a moment.
      memory_.releaseUnsharedCodePages();
      memory_.releaseDataFilePages();
      memory_.releaseUnusedStack();
      memory_.trimHeap();
      break;
  }
  Q_EMIT released(what);
  update();
}

void IdlePolicy::releaseWindows() {
  for (qsizetype i = 0; i < dialogs_.size(); ++i) {
    const WatchedDialog watched = dialogs_.at(i);
    if (watched.dialog != nullptr && !watched.dialog->isVisible()) watched.release();
  }
  dialogs_.removeIf([](const WatchedDialog& watched) { return watched.dialog == nullptr; });
  mainWindow_.releaseWidgets();
  releaseDrawingCaches();
  memory_.trimHeap();
}

void IdlePolicy::waitFor(QWidget& modal) {
  if (auto* box = qobject_cast<QDialog*>(&modal)) {
    connect(box, &QDialog::finished, this, &IdlePolicy::update, Qt::UniqueConnection);
    connect(box, &QObject::destroyed, this, &IdlePolicy::update, Qt::UniqueConnection);
    return;
  }
  // A modal window that is no dialog tells no answer: it is looked at again
  // after the delay.
  update();
}

}  // namespace sonarix
