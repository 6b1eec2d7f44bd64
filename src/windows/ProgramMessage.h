#pragma once

#include <QString>

class QWidget;

namespace sonarix {

/// The program's own message: a modal box titled "Sonarix" with the text, an
/// OK button and no icon. Returns when the user has closed it.
void ShowProgramMessage(const QString& text, QWidget* parent = nullptr);

}  // namespace sonarix
