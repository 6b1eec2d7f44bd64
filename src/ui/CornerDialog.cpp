#include "CornerDialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

#include "Accessibility.h"
#include "DrawingCaches.h"
#include "FirstWindow.h"
#include "WindowFonts.h"

namespace sonarix {

CornerDialog::CornerDialog(EnterKeys enterKeys, QWidget* parent)
    : QDialog(parent), enterKeys_(enterKeys) {
  prepareFirstWindow();
  loadFontDatabase();
  installAccessibleInterfaces();
}

void CornerDialog::finishLayout(QPushButton& closeButton) {
  closeButton_ = &closeButton;
  setFont(windowFont());
  setFixedSize(size());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void CornerDialog::setVisible(bool visible) {
  const bool wasVisible = isVisible();
  QDialog::setVisible(visible);
  if (isVisible() != wasVisible) Q_EMIT visibilityChanged(isVisible());
}

void CornerDialog::prepareShow() {
  if (!fittedToText_) {
    fittedToText_ = true;
    fitToText();
  }
  placement_.place(*this);
}

bool CornerDialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  placement_.follow(*this, *event);
  return handled;
}

void CornerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) prepareShow();
}

// A focused close button is pressed by Enter, as by Space; Enter and Esc
// close nothing else.
void CornerDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const bool pressed = enterKeys_ == EnterKeys::Any || event->modifiers() == Qt::NoModifier ||
                           event->modifiers() == Qt::KeypadModifier;
      if (pressed && closeButton_ != nullptr && closeButton_->hasFocus()) closeButton_->click();
      event->accept();
      break;
    }
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace sonarix
