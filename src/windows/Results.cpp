#include "windows/Results.h"

namespace sonarix {

// Placeholder window until the browser lands.
TFormResults::TFormResults(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Sonarix - Результаты поиска"));
}
TFormResults::~TFormResults() = default;
void TFormResults::Navigate(const QString&) {}

}  // namespace sonarix
