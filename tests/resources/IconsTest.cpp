#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>
#include <vector>

#include "Icons.h"

namespace sonarix {
namespace {

struct Picture {
  const char* role;
  QString path;
};

std::vector<Picture> SmallPictures() {
  return {{"idle", idleIconPath()},
          {"frame 1", frameIconPath(1)},
          {"frame 2", frameIconPath(2)},
          {"frame 3", frameIconPath(3)},
          {"frame 4", frameIconPath(4)},
          {"menu find", menuIconPath(MenuImage::Find)},
          {"menu network", menuIconPath(MenuImage::Network)},
          {"menu about", menuIconPath(MenuImage::About)},
          {"menu exit", menuIconPath(MenuImage::Exit)}};
}

QImage load(const QString& path) {
  return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// How many pixels of the picture, laid on a plain panel, stand out from it.
int PixelsStandingOut(const QImage& picture, const QColor& panel) {
  QImage shown(picture.size(), QImage::Format_RGB32);
  shown.fill(panel);
  QPainter(&shown).drawImage(0, 0, picture);
  const int panelLightness = panel.lightness();
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (std::abs(QColor(shown.pixel(x, y)).lightness() - panelLightness) >= 96) ++count;
  return count;
}

TEST(Icons, EverySmallPictureIsSixteenPixelsWithTransparency) {
  for (const Picture& picture : SmallPictures()) {
    SCOPED_TRACE(picture.role);
    ASSERT_TRUE(QFile::exists(picture.path)) << picture.path.toStdString();
    const QImage image(picture.path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_TRUE(image.hasAlphaChannel());
    const QImage argb = load(picture.path);
    EXPECT_EQ(qAlpha(argb.pixel(0, 15)), 0) << "a corner is transparent";
  }
}

TEST(Icons, TheIdleIconHasThirtyTwoBitsPerPixel) {
  const QImage image(idleIconPath());
  EXPECT_EQ(image.depth(), 32);
  EXPECT_TRUE(image.hasAlphaChannel());
}

// Tray panels and menus are light or dark depending on the desktop's theme.
TEST(Icons, EverySmallPictureReadsOnLightAndDarkPanels) {
  const QColor panels[] = {QColor(245, 245, 245), QColor(255, 255, 255), QColor(43, 43, 43),
                           QColor(0, 0, 0)};
  for (const Picture& picture : SmallPictures()) {
    const QImage image = load(picture.path);
    for (const QColor& panel : panels) {
      SCOPED_TRACE(std::string(picture.role) + " on " + panel.name().toStdString());
      EXPECT_GE(PixelsStandingOut(image, panel), 16);
    }
  }
}

TEST(Icons, TheAnimationFramesDifferFromEachOtherAndFromTheIdleIcon) {
  std::vector<QImage> pictures{load(idleIconPath())};
  for (int frame = 1; frame <= FrameCount; ++frame) pictures.push_back(load(frameIconPath(frame)));
  for (std::size_t a = 0; a < pictures.size(); ++a)
    for (std::size_t b = a + 1; b < pictures.size(); ++b) {
      int differing = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          if (pictures[a].pixel(x, y) != pictures[b].pixel(x, y)) ++differing;
      EXPECT_GE(differing, 8) << "pictures " << a << " and " << b << " (0 is the idle icon)";
    }
}

TEST(Icons, FramesAreNumberedOneToFour) {
  for (const int outside : {-1, 0, 5, 100}) EXPECT_TRUE(frameIconPath(outside).isEmpty()) << outside;
  EXPECT_EQ(frameIconPath(1), QStringLiteral(":/icons/frame1.png"));
  EXPECT_EQ(frameIconPath(4), QStringLiteral(":/icons/frame4.png"));
}

TEST(Icons, TheApplicationIconHasEverySize) {
  for (const int size : AppIconSizes) {
    SCOPED_TRACE(size);
    const QImage image(appIconPath(size));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
  }
  for (const int other : {0, 15, 20, 512}) EXPECT_TRUE(appIconPath(other).isEmpty()) << other;

  const QIcon icon = appIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : AppIconSizes) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

// The program's main icon is the idle icon itself.
TEST(Icons, TheSmallestApplicationIconIsTheIdleIcon) {
  const QImage idle = load(idleIconPath());
  ASSERT_FALSE(idle.isNull());
  EXPECT_EQ(load(appIconPath(16)), idle);
}

}  // namespace
}  // namespace sonarix
