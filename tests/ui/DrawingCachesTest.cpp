// What Qt keeps for drawing goes when the windows are let go, and the text
// drawn after that is drawn as before.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QStringList>

#include "DrawingCaches.h"
#include "WindowFonts.h"

#if defined(SONARIX_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace sonarix {
namespace {

// A line in each of the windows' fonts, as it is drawn.
QList<QImage> drawnText() {
  QList<QImage> lines;
  for (const QFont& font : {windowFont(), titleFont()}) {
    QLabel label(QStringLiteral("Калинка, Kalinka: 0123456789"));
    label.setFont(font);
    label.adjustSize();
    lines.append(label.grab().toImage());
    EXPECT_FALSE(lines.back().isNull());
  }
  return lines;
}

TEST(DrawingCaches, GoAndTheSameTextIsDrawnAfter) {
  const QList<QImage> before = drawnText();
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  QPixmap picture(8, 8);
  picture.fill(Qt::red);
  const QString key = QStringLiteral("drawing-caches-test");
  QPixmapCache::insert(key, picture);
  QSignalSpy fontsChanged(qApp, &QGuiApplication::fontDatabaseChanged);
#if defined(SONARIX_HAVE_FONTCONFIG)
  // A mark on fontconfig's configuration, which a configuration read anew lacks.
  constexpr int kMarkedRescan = 12345;
  ASSERT_TRUE(FcConfigSetRescanInterval(FcConfigGetCurrent(), kMarkedRescan));
#endif

  releaseDrawingCaches();
  EXPECT_EQ(fontsChanged.count(), 1) << "the list of installed fonts was kept";
  QPixmap found;
  EXPECT_FALSE(QPixmapCache::find(key, &found));
  EXPECT_FALSE(QFontDatabase::removeAllApplicationFonts())
      << "an application font entry was left behind";

  EXPECT_EQ(drawnText(), before);
  EXPECT_EQ(QFontDatabase::families(), families);
#if defined(SONARIX_HAVE_FONTCONFIG)
  EXPECT_NE(FcConfigGetRescanInterval(nullptr), kMarkedRescan)
      << "fontconfig's configuration was kept";
#endif
  // Let go again, with nothing drawn in between.
  releaseDrawingCaches();
  releaseDrawingCaches();
  EXPECT_EQ(drawnText(), before);
}

}  // namespace
}  // namespace sonarix
