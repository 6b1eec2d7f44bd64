#pragma once

namespace sonarix {

/// Makes what every window of the program shares before the first of them (a window,
/// a dialog or a message box) and not before, since the idle tray icon needs none of
/// it: Qt's own texts in Russian and the application's icon. Runs once per process.
void prepareFirstWindow();

}  // namespace sonarix
