/*
 * Carries news of window frames through Qt's event queue: install() keeps the source from
 * watchFrames() together with its application, post() queues an event for a window, and
 * reportedPosition() reads the place back from it. frameOf() bypasses the queue and asks the
 * source directly. Until install() has obtained a source for the current application, frameOf()
 * returns nothing.
 */
#include "FrameWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "FrameSource.h"

namespace sonarix {

namespace {

// Holds the application whose X events are watched.
QPointer<QCoreApplication>& watchedApplication() {
  static QPointer<QCoreApplication> application;
  return application;
}

// Holds the source that tells of that application's frames.
std::unique_ptr<FrameSource>& frameSource() {
  static std::unique_ptr<FrameSource> source;
  return source;
}

// Carries every frameChanged() event.
class FrameEvent final : public QEvent {
 public:
  explicit FrameEvent(std::optional<QPoint> reported)
      : QEvent(FrameWatcher::frameChanged()), reported_(reported) {}
  const std::optional<QPoint>& reported() const { return reported_; }

 private:
  std::optional<QPoint> reported_;
};

}  // namespace

void FrameWatcher::install() {
  // Installs once for each application object (tests may make more than one).
  static QPointer<QCoreApplication> installedOn;
  if (qGuiApp == nullptr || installedOn == QCoreApplication::instance()) return;
  // Set before the source is known, so a platform without one is not asked again for the same
  // application.
  installedOn = QCoreApplication::instance();
  if (std::unique_ptr<FrameSource> source = watchFrames()) {
    frameSource() = std::move(source);
    watchedApplication() = QCoreApplication::instance();
  }
}

void FrameWatcher::post(QWidget& window, std::optional<QPoint> reported) {
  QCoreApplication::postEvent(&window, new FrameEvent(reported));
}

bool FrameWatcher::watching() {
  return !watchedApplication().isNull() && watchedApplication() == QCoreApplication::instance();
}

QEvent::Type FrameWatcher::frameChanged() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::optional<QPoint> FrameWatcher::reportedPosition(const QEvent& event) {
  if (event.type() != frameChanged()) return std::nullopt;
  return static_cast<const FrameEvent&>(event).reported();
}

std::optional<FrameWatcher::Frame> FrameWatcher::frameOf(const QWidget& window) {
  // watching() must come first: it is true only after install() has stored a source, so the
  // pointer is not null here. internalWinId() reads the id without creating a native window, as
  // winId() would.
  if (watching() && window.internalWinId() != 0) return frameSource()->frameOf(window);
  return std::nullopt;
}

}  // namespace sonarix
