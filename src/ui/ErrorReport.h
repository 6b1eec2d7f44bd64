#pragma once

#include <QString>

#include <exception>

namespace sonarix {

/// Returns the text of the standard error report: a "." is appended when the last
/// character's code is above that of "." (so letters and digits get one, while
/// "!", ",", ")" or a blank do not).
QString errorReportText(const QString& text);

/// Shows the program's own message: a modal box titled "Sonarix" with the text, OK, no
/// icon.
void showMessage(const QString& text);

/// Shows the application's standard error report: a modal box titled "Sonarix" with
/// errorReportText(text), an error icon and OK.
void showErrorReport(const QString& text);

/// Asks the program's own question: a modal box titled "Sonarix" with the text, no
/// icon, and the buttons "Да" and "Нет"; "Нет" is the default and what Esc or
/// closing the box answers. Returns true for "Да".
bool askQuestion(const QString& text);

/// Returns the text an escaped error is reported with.
QString errorText(std::exception_ptr error);

/// Runs body; an error escaping it (of any type) goes to the standard error
/// report and the program goes on. Every handler's body runs in this guard.
template <class Body>
void runGuarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    try {
      showErrorReport(errorText(std::current_exception()));
    } catch (...) {
      // Nothing is left to tell the user with.
    }
  }
}

/// Runs body; an error escaping it is dropped without a word. The search
/// request and the handlers of its outcome run in this guard.
template <class Body>
bool runSilently(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace sonarix
