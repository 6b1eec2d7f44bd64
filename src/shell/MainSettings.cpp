#include "shell/Main.h"

namespace sonarix {

// Reading and writing the stored settings; the store lands here.
void TFormMain::LoadSettings() {}
void TFormMain::SaveSettings() {}

}  // namespace sonarix
