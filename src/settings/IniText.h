#pragma once

#include <QByteArray>
#include <QString>

#include <span>

#include "StoredValues.h"

namespace sonarix {

/// Returns the value part of a "name=value" line in QSettings' INI syntax that
/// QSettings reads back as exactly this text: a string, never a list, a number
/// or another type, whatever characters it holds (UTF-8 outside the escapes).
QByteArray iniValueText(const QString& text);

/// Returns a whole INI file holding the texts, grouped under their sections in the
/// order in which the sections first appear. Section and value names are
/// written as they are: the program's names need no escaping.
QByteArray iniFileText(std::span<const StoredText> texts);

}  // namespace sonarix
