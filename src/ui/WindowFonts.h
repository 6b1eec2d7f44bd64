#pragma once

#include <QFont>

namespace sonarix {

/// Returns the windows' font: "MS Sans Serif" with a character height of 11 pixels
/// (8 points); where that font is missing, one with Arial's metrics.
QFont windowFont();

/// Returns the About dialog's title font: Impact with a character height of 29 pixels;
/// where Impact is missing, a narrow sans serif in bold.
QFont titleFont();

}  // namespace sonarix
