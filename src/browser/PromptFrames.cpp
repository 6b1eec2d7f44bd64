#include "PromptFrames.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTimerEvent>
#include <QWidget>

#include <optional>

#include "EngineObjects.h"

namespace sonarix {
namespace {

// A QQuickWidget starts this wait on a precise timer of its own when its scene
// changes (QQuickWidget::triggerUpdate()); it repeats until the widget draws.
constexpr int kGatheringMs = 5;

// Returns the timer of drawing's wait, when it runs.
SONARIX_ON_ENGINE_OBJECTS std::optional<int> gatheringTimer(QQuickWidget& drawing) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(drawing.thread());
  if (dispatcher == nullptr) return std::nullopt;
  for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(&drawing))
    if (timer.interval == kGatheringMs && timer.timerType == Qt::PreciseTimer) return timer.timerId;
  return std::nullopt;
}

}  // namespace

PromptFrames::PromptFrames(QWidget& view, QObject* parent) : QObject(parent), view_(view) {
  // The engine's item in the view's scene is told of a frame by a queued call,
  // delivered by the application like any event.
  qApp->installEventFilter(this);
}

PromptFrames::~PromptFrames() {
  qApp->removeEventFilter(this);
}

bool PromptFrames::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MetaCall) {
    QQuickWidget* drawing = drawingOf(watched);
    if (drawing != nullptr && drawing != queued_ && mayDrawNow()) {
      // Draws once the call has changed the scene, which starts the wait.
      queued_ = drawing;
      QMetaObject::invokeMethod(this, &PromptFrames::drawNow, Qt::QueuedConnection);
    }
  } else if (event->type() == QEvent::Timer && !drawingNow_ &&
             isGatheringWait(watched, *static_cast<QTimerEvent*>(event))) {
    // Too soon after the last frame: the wait comes round again.
    if (!mayDrawNow()) return true;
    lastDrawing_.start();
    // The widget draws as the event is delivered; drawn is emitted once it has.
    QMetaObject::invokeMethod(this, &PromptFrames::drawn, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

bool PromptFrames::mayDrawNow() const {
  if (hurried_.isValid() && hurried_.elapsed() < kHurriedMs) return true;
  return !lastDrawing_.isValid() || lastDrawing_.elapsed() >= 1000 / kFramesPerSecond;
}

SONARIX_ON_ENGINE_OBJECTS QQuickWidget* PromptFrames::drawingOf(QObject* watched) const {
  // Does what qobject_cast does, here where the sanitizer leaves the engine's item be.
  if (!watched->isQuickItemType()) return nullptr;
  const auto* item = static_cast<QQuickItem*>(watched);
  if (item->window() == nullptr) return nullptr;
  for (QQuickWidget* drawing : view_.findChildren<QQuickWidget*>())
    if (drawing->quickWindow() == item->window()) return drawing;
  return nullptr;
}

SONARIX_ON_ENGINE_OBJECTS bool PromptFrames::isGatheringWait(QObject* watched,
                                                             const QTimerEvent& timer) const {
  auto* drawing = qobject_cast<QQuickWidget*>(watched);
  if (drawing == nullptr || !view_.isAncestorOf(drawing)) return false;
  return gatheringTimer(*drawing) == timer.timerId();
}

void PromptFrames::drawNow() {
  const QPointer<QQuickWidget> drawing = queued_;
  queued_ = nullptr;
  if (drawing == nullptr) return;
  const std::optional<int> timer = gatheringTimer(*drawing);
  if (!timer) return;
  lastDrawing_.start();
  // Sends what the timer would deliver: the widget ends the wait and draws.
  QTimerEvent due(*timer);
  drawingNow_ = true;
  QCoreApplication::sendEvent(drawing, &due);
  drawingNow_ = false;
  Q_EMIT drawn();
}

}  // namespace sonarix
