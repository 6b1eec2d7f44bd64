#include "DecoratedGroupBox.h"

#include "Accessibility.h"

namespace sonarix {

DecoratedGroupBox::DecoratedGroupBox(QWidget* parent) : QGroupBox(parent) {
  installAccessibleInterfaces();
}

}  // namespace sonarix
