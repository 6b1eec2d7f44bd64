#include "TrayWatcher.h"

#include <QSystemTrayIcon>

namespace sonarix {

TrayWatcher::TrayWatcher(QObject* parent)
    : QObject(parent), statusNotifierHosts_(watchStatusNotifierHosts()) {
  if (statusNotifierHosts_) {
    connect(statusNotifierHosts_.get(), &TrayHostWatch::told, this,
            [this](bool present) { set(statusNotifierHost_, present); });
    statusNotifierHost_ = statusNotifierHosts_->isPresentNow();
  }
  // XEmbed is X11's; on Wayland Qt has only StatusNotifierItem.
  xembedTrays_ = watchXEmbedTray();
  if (xembedTrays_) {
    connect(xembedTrays_.get(), &TrayHostWatch::told, this,
            [this](bool present) { set(xembedTray_, present); });
    xembedTray_ = xembedTrays_->isPresentNow();
  }
  askQt_ = !statusNotifierHosts_ && !xembedTrays_;
  // The program's icon is made at once: Qt has just been told the same.
  if (countedPresent()) counted_ = statusNotifierHost_ ? Kinds::StatusNotifierItem : Kinds::XEmbed;
}

TrayWatcher::~TrayWatcher() = default;

bool TrayWatcher::isTrayPresent() const {
  if (askQt_) return QSystemTrayIcon::isSystemTrayAvailable();
  return countedPresent();
}

bool TrayWatcher::countedPresent() const {
  switch (counted_) {
    case Kinds::StatusNotifierItem:
      return statusNotifierHost_;
    case Kinds::XEmbed:
      return xembedTray_;
    case Kinds::Any:
    default:
      return statusNotifierHost_ || xembedTray_;
  }
}

void TrayWatcher::set(bool& flag, bool present) {
  const bool before = countedPresent();
  flag = present;
  const bool after = countedPresent();
  if (after && !before) {
    settleKind();
    Q_EMIT appeared();
  }
  if (before && !after) Q_EMIT vanished();
}

void TrayWatcher::settleKind() {
  if (counted_ != Kinds::Any) return;
  // Qt asks the bus whether a host is registered when the icon is made, just
  // after this: asked now, the answer is Qt's, also while the host's signal is
  // still on its way (XFCE's panel brings both kinds at once).
  if (!statusNotifierHost_ && statusNotifierHosts_)
    statusNotifierHost_ = statusNotifierHosts_->isPresentNow();
  counted_ = statusNotifierHost_ ? Kinds::StatusNotifierItem : Kinds::XEmbed;
}

}  // namespace sonarix
