#pragma once

#include <QLabel>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace sonarix {

/// Makes a label a link: a left click on it, or Enter or Space while it has
/// the keyboard focus, activates it. It looks like any label and takes the
/// focus by Tab only, so that a click leaves the focus where it was; while it
/// has the focus it shows the style's focus frame.
class LinkLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

  /// Activates the link, as a click on it does.
  void activate();

 Q_SIGNALS:
  /// The link was clicked or activated from the keyboard.
  void activated();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sonarix
