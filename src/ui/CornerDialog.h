#pragma once

#include <QDialog>

#include "WindowPlacement.h"

class QPushButton;

namespace sonarix {

/// Shows a dialog of the program at a fixed size, placed at the desktop's corner
/// each time the program shows it, with neither a default nor a cancel button:
/// Esc closes nothing, and Enter presses its close button only when that has
/// the focus.
class CornerDialog : public QDialog {
  Q_OBJECT

 public:
  /// Tells which Enter presses the focused close button: any, or only one with no
  /// modifier (the keypad's counts as none).
  enum class EnterKeys { Any, Unmodified };

  void setVisible(bool visible) override;

 Q_SIGNALS:
  /// The dialog was shown or hidden (minimising is neither).
  void visibilityChanged(bool visible);

 protected:
  CornerDialog(EnterKeys enterKeys, QWidget* parent);

  /// Finishes the dialog once the layout is set up: sets the window font, keeps the
  /// layout's size and gives it a title bar with only the system menu and the close
  /// box; `closeButton` is the button Enter presses.
  void finishLayout(QPushButton& closeButton);

  /// Sizes what depends on the text's measures; it runs once, at the first showing
  /// rather than at creation, since measuring text loads the fonts, which the idle
  /// tray process has no use for.
  virtual void fitToText() {}

  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void prepareShow();

  WindowPlacement placement_;
  EnterKeys enterKeys_;
  bool fittedToText_ = false;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace sonarix
