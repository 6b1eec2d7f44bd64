#include "windows/ProgramMessage.h"

#include <QMessageBox>

namespace sonarix {

void ShowProgramMessage(const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Sonarix"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace sonarix
