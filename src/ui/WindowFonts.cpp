#include "WindowFonts.h"

#include <QFontInfo>
#include <QStringList>

namespace sonarix {

// Font matching takes the first family of the list that is installed. Asked for
// a single family that is missing, fontconfig may offer anything: on Debian it
// answers "Impact" with a dingbat font.
QFont windowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("Arial")});
  font.setPixelSize(11);
  return font;
}

QFont titleFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Impact"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("DejaVu Sans")});
  font.setPixelSize(29);
  if (!QFontInfo(font).family().startsWith(QStringLiteral("Impact"))) font.setBold(true);
  return font;
}

}  // namespace sonarix
