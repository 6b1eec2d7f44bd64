#pragma once

#include <QFont>

namespace sonarix {

/// The windows' text: "MS Sans Serif" with a character height of 11 pixels
/// (8 points); where that font is missing, one of Arial's metrics.
QFont windowFont();

/// The About dialog's title: Impact with a character height of 29 pixels;
/// where Impact is missing, a narrow sans serif in bold.
QFont titleFont();

}  // namespace sonarix
