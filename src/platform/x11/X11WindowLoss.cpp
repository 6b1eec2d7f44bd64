#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "WindowLoss.h"
#include "x11/XcbConnection.h"

namespace sonarix {

namespace {

class DestroyFilter final : public QObject, public QAbstractNativeEventFilter {
 public:
  DestroyFilter(QWidget& window, std::function<void()> lost)
      : QObject(&window), window_(&window), lost_(std::move(lost)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~DestroyFilter() override {
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t" || window_ == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Qt forgets a window it destroys itself before the server tells of it.
    if (window_->internalWinId() == 0 ||
        destroyed->window != static_cast<xcb_window_t>(window_->internalWinId()) ||
        QWidget::find(window_->internalWinId()) != window_)
      return false;
    // Tells of the loss from the event loop, since Qt is in the middle of its own
    // handling here.
    QTimer::singleShot(0, this, [this] { lost_(); });
    return false;
  }

 private:
  QPointer<QWidget> window_;
  std::function<void()> lost_;
};

}  // namespace

// Only the X server tells of a window another client destroyed: elsewhere
// nothing is watched.
void watchForWindowLoss(QWidget& window, std::function<void()> lost) {
  if (xcbConnection() == nullptr) return;
  new DestroyFilter(window, std::move(lost));
}

}  // namespace sonarix
