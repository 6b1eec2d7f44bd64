#include "FontConfiguration.h"

#include <fontconfig/fontconfig.h>

namespace sonarix {

void releaseFontConfiguration() {
  // fontconfig's configuration (a few hundred kilobytes of heap on a desktop
  // with many fonts) is read at the first text drawn and stays current for
  // good; destroyed, it is read anew at the next call into fontconfig, as its
  // documentation says.
  FcConfigDestroy(FcConfigGetCurrent());
}

}  // namespace sonarix
