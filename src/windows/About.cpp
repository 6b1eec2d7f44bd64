#include "windows/About.h"

namespace sonarix {

// Placeholder dialog until its layout lands.
TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Sonarix"));
}
TFormAbout::~TFormAbout() = default;

}  // namespace sonarix
