#include "ModalShowing.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

namespace sonarix {

namespace {

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// Qt's own modal blocking would block the tray icon too where the icon is a
// top-level window of the program (XEmbed on X11: Qt's widget named
// "QSystemTrayIconSys"), leaving the tray menu dead while a dialog is open. So
// the dialog is shown window-modal without a parent, which blocks nothing by
// itself, and this filter refuses the user's input to the program's other
// windows instead: those shown when the dialog opens, as a modal showing
// disables them.
class InputBlock final : public QObject {
 public:
  explicit InputBlock(QDialog& dialog) : dialog_(&dialog) {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
      const Qt::WindowType type = window->windowType();
      if (window == &dialog || !window->isVisible() || !window->windowHandle()) continue;
      if (type != Qt::Window && type != Qt::Dialog) continue;
      if (window->objectName() == QLatin1String("QSystemTrayIconSys")) continue;
      blocked_.append(window->windowHandle());
    }
    qApp->installEventFilter(this);
  }
  ~InputBlock() override { qApp->removeEventFilter(this); }
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!event->spontaneous() || !isInput(event->type())) return false;
    // The window system's events reach the window first, then its widgets.
    QWindow* window = qobject_cast<QWindow*>(watched);
    if (window == nullptr && watched->isWidgetType())
      window = static_cast<QWidget*>(watched)->window()->windowHandle();
    if (window == nullptr || !blocked_.contains(window)) return false;
    if (event->type() == QEvent::MouseButtonPress && dialog_ != nullptr) {
      dialog_->raise();
      dialog_->activateWindow();
    }
    return true;
  }

 private:
  QPointer<QDialog> dialog_;
  QList<QPointer<QWindow>> blocked_;
};

// Lists the dialogs showModal shows, in the order they were shown: each runs
// an event loop of its own inside the one shown before it.
QList<QPointer<QDialog>>& shownModally() {
  static QList<QPointer<QDialog>> dialogs;
  return dialogs;
}

}  // namespace

int showModal(QDialog& dialog) {
  if (dialog.isVisible())
    throw std::logic_error("Окно уже открыто: его нельзя показать модально ещё раз");
  InputBlock block(dialog);
  dialog.setWindowModality(Qt::WindowModal);
  shownModally().append(&dialog);
  const auto shown = qScopeGuard([] { shownModally().removeLast(); });
  return dialog.exec();
}

void closeModalDialogs() {
  // A copy: a dialog's handlers may show or close others as it goes.
  const QList<QPointer<QDialog>> dialogs = shownModally();
  for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
    QDialog* dialog = *it;
    if (dialog == nullptr) continue;
    // Hidden rather than closed: the close would reach the window system's
    // handling as the user's own, which the block of a box shown after it refuses.
    dialog->setResult(QDialog::Rejected);
    dialog->hide();
  }
}

}  // namespace sonarix
