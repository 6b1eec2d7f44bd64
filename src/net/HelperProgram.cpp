/*
 * Tries a short list of places in order and returns the first usable match.
 */
#include "HelperProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sonarix {

QString helperProgramPath(const QString& name) {
  const QDir programDir(QCoreApplication::applicationDirPath());
  const QString places[] = {
      programDir.filePath(name),
      QDir(programDir.filePath(QStringLiteral(SONARIX_HELPER_DIR_FROM_PROGRAM))).filePath(name),
  };
  for (const QString& place : places) {
    const QFileInfo file(place);
    // A folder often has the execute permission too, so isFile() must rule it out.
    if (file.isFile() && file.isExecutable()) return file.absoluteFilePath();
  }
  return {};
}

}  // namespace sonarix
