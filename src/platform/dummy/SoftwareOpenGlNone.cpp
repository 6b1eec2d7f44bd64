// Without Linux's render nodes nothing tells how OpenGL is drawn: it counts as
// drawn by a graphics card.
#include "SoftwareOpenGl.h"

namespace sonarix {

bool openGlDrawnByTheProcessor() {
  return false;
}

}  // namespace sonarix
