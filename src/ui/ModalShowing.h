#pragma once

class QDialog;

namespace sonarix {

/// Shows dialog modally and returns its result once it is closed. While it is
/// open the program's windows that were shown when it opened refuse input, and
/// the tray icon and its menu stay usable. Throws std::logic_error, leaving the
/// dialog as it is, when the dialog is shown already.
int showModal(QDialog& dialog);

/// Closes every dialog showModal shows now, the last one shown first, each
/// rejected, so that each of those showModal calls returns, whether or not the
/// application's event loop runs: the program's end waits for no answer.
void closeModalDialogs();

}  // namespace sonarix
