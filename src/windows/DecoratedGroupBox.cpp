#include "windows/DecoratedGroupBox.h"

#include "windows/Accessibility.h"

namespace sonarix {

DecoratedGroupBox::DecoratedGroupBox(QWidget* parent) : QGroupBox(parent) {
  InstallAccessibleInterfaces();
}

}  // namespace sonarix
