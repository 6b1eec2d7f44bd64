#include "TrayController.h"

#include <QAction>
#include <QMenu>

#include "ErrorReport.h"
#include "TrayIcon.h"

namespace sonarix {

namespace {

const QString kTrayHint = QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet");

}  // namespace

TrayController::TrayController(bool trayAvailable, QObject* parent)
    : QObject(parent),
      trayAvailable_(trayAvailable),
      menu_(std::make_unique<QMenu>()),
      // The tray gets every size of the idle picture: panels draw it at 16 to
      // 64 pixels. The animation's frames are loaded by the first search.
      idleIcon_(trayIcon(0)) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  menu_->setAccessibleName(QStringLiteral("Sonarix"));
  addItem("findAction", QStringLiteral("Найти"), MenuImage::Find, &TrayController::findChosen);
  menu_->addSeparator()->setObjectName(QStringLiteral("findSeparator"));
  addItem("networkAction", QStringLiteral("Настройка сети"), MenuImage::Network,
          &TrayController::optionsChosen);
  addItem("aboutAction", QStringLiteral("О программе"), MenuImage::About,
          &TrayController::aboutChosen);
  menu_->addSeparator()->setObjectName(QStringLiteral("exitSeparator"));
  addItem("exitAction", QStringLiteral("Выход"), MenuImage::Exit, &TrayController::exitChosen);

  // The icon is there as soon as the program is; without a notification area
  // it is made when one appears (adoptTray).
  if (trayAvailable_) makeIcon();
}

TrayController::~TrayController() = default;

void TrayController::addItem(const char* name, const QString& caption, MenuImage image,
                             void (TrayController::*chosen)()) {
  QAction* item = menu_->addAction(QIcon(menuIconPath(image)), caption);
  item->setObjectName(QString::fromLatin1(name));
  connect(item, &QAction::triggered, this, chosen);
}

void TrayController::makeIcon() {
  icon_ = new TrayIcon(this);
  icon_->setIcons(idleIcon_, busy_ ? iconFrames() : iconFrames_);
  icon_->setObjectName(QStringLiteral("trayIcon"));
  icon_->setIcon(idleIcon_);
  icon_->setToolTip(kTrayHint);
  icon_->setContextMenu(menu_.get());
  icon_->showInTray();
  connect(icon_, &TrayIcon::clicked, this, &TrayController::clicked);
  if (busy_) icon_->startAnimation();
}

const std::array<QIcon, 4>& TrayController::iconFrames() {
  if (iconFrames_[0].isNull()) iconFrames_ = {trayIcon(1), trayIcon(2), trayIcon(3), trayIcon(4)};
  return iconFrames_;
}

int TrayController::iconFrame() const {
  return icon_ != nullptr ? icon_->nextFrame() : 1;
}

void TrayController::setBusy(bool busy) {
  busy_ = busy;
  if (icon_ == nullptr) return;
  if (busy) {
    icon_->setIcons(idleIcon_, iconFrames());
    icon_->startAnimation();
  } else {
    icon_->stopAnimation();
  }
}

void TrayController::adoptTray() {
  runGuarded([this] {
    trayAvailable_ = true;
    if (icon_ == nullptr)
      makeIcon();
    else if (!icon_->isVisible())
      icon_->showInTray();
  });
}

void TrayController::goWithoutTray() {
  runGuarded([this] {
    trayAvailable_ = false;
    // Qt would go on taking an icon for shown that nobody shows, and not show
    // it again in the next notification area.
    if (icon_ != nullptr) icon_->hide();
  });
  Q_EMIT wentWithoutTray();
}

}  // namespace sonarix
