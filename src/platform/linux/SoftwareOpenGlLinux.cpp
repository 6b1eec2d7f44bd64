/*
 * Takes OpenGL to be drawn by the processor when /dev/dri holds no renderD* device node; a missing
 * folder lists as empty too.
 */
#include <QDir>
#include <QString>
#include <QStringList>

#include "SoftwareOpenGl.h"

namespace sonarix {

bool openGlDrawnByTheProcessor() {
  return QDir(QStringLiteral("/dev/dri"))
      .entryList({QStringLiteral("renderD*")}, QDir::System)
      .isEmpty();
}

}  // namespace sonarix
