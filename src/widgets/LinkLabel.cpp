#include "LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "Accessibility.h"

namespace sonarix {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  installAccessibleInterfaces();
  setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::activate() {
  Q_EMIT activated();
}

// A label has no click of its own: a left press released over it is one.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (modifiers != Qt::NoModifier) break;
      // A held key opens the site once.
      if (!event->isAutoRepeat()) activate();
      event->accept();
      return;
    default:
      break;
  }
  QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect frame;
  frame.initFrom(this);
  frame.backgroundColor = palette().color(backgroundRole());
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

}  // namespace sonarix
