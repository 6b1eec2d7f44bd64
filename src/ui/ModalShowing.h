#pragma once

class QDialog;

namespace sonarix {

/// Shows dialog modally and returns its result once it is closed. While it is
/// open the program's windows that were shown when it opened refuse input, and
/// the tray icon and its menu stay usable. Throws std::logic_error, leaving the
/// dialog as it is, when the dialog is shown already.
int showModal(QDialog& dialog);

}  // namespace sonarix
