#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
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

std::vector<Picture> smallPictures() {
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

// Counts how many pixels of the picture, laid on a plain panel, stand out from it.
int pixelsStandingOut(const QImage& picture, const QColor& panel) {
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
  for (const Picture& picture : smallPictures()) {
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
  for (const Picture& picture : smallPictures()) {
    const QImage image = load(picture.path);
    for (const QColor& panel : panels) {
      SCOPED_TRACE(std::string(picture.role) + " on " + panel.name().toStdString());
      EXPECT_GE(pixelsStandingOut(image, panel), 16);
    }
  }
}

TEST(Icons, TheAnimationFramesDifferFromEachOtherAndFromTheIdleIcon) {
  std::vector<QImage> pictures{load(idleIconPath())};
  for (int frame = 1; frame <= kFrameCount; ++frame) pictures.push_back(load(frameIconPath(frame)));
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
  for (const int outside : {-1, 0, 5, 100})
    EXPECT_TRUE(frameIconPath(outside).isEmpty()) << outside;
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

// Panels ask for the tray icon at their own size (16 to 64 pixels): every
// frame has a picture drawn at each listed size, and at any size a panel asks
// the icon gives a picture of that size made from one no smaller than it,
// never one blown up from 16 pixels.
TEST(Icons, TheTrayIconAndEveryFrameAreDrawnInEverySize) {
  for (int frame = 0; frame <= kFrameCount; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (const int size : TrayIconSizes) {
      SCOPED_TRACE(size);
      const QImage image(trayIconPath(frame, size));
      ASSERT_FALSE(image.isNull()) << trayIconPath(frame, size).toStdString();
      EXPECT_EQ(image.size(), QSize(size, size));
      EXPECT_EQ(image.depth(), 32);
      EXPECT_TRUE(image.hasAlphaChannel());
    }
    const QIcon icon = trayIcon(frame);
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : TrayIconSizes) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    for (int asked = 16; asked <= 64; ++asked) {
      EXPECT_EQ(icon.pixmap(QSize(asked, asked)).size(), QSize(asked, asked)) << asked;
      const auto drawn = std::find_if(TrayIconSizes.begin(), TrayIconSizes.end(),
                                      [asked](int size) { return size >= asked; });
      ASSERT_NE(drawn, TrayIconSizes.end());
      EXPECT_LE(*drawn * 4, asked * 5) << "scaled down from too far at " << asked;
    }
  }
  for (const int other : {15, 17, 65, 128}) EXPECT_TRUE(trayIconPath(0, other).isEmpty()) << other;
  for (const int outside : {-1, 5}) EXPECT_TRUE(trayIconPath(outside, 32).isEmpty()) << outside;
  EXPECT_EQ(trayIconPath(0, 16), idleIconPath());
  EXPECT_EQ(trayIconPath(3, 16), frameIconPath(3));
}

// Measures how far two 16-pixel pictures are apart: opacity and lightness, summed over the pixels.
long distance(const QImage& a, const QImage& b) {
  long difference = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      difference += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) +
                    std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
  return difference;
}

// Each larger picture is the drawing of its own frame: scaled down to 16
// pixels it is nearer to that frame's 16-pixel picture than to any other's.
TEST(Icons, TheLargerTrayPicturesShowTheirOwnFrame) {
  std::vector<QImage> small;
  for (int frame = 0; frame <= kFrameCount; ++frame) small.push_back(load(trayIconPath(frame, 16)));
  for (int frame = 0; frame <= kFrameCount; ++frame) {
    for (const int size : TrayIconSizes) {
      if (size == 16) continue;
      SCOPED_TRACE("frame " + std::to_string(frame) + " at " + std::to_string(size));
      const QImage scaled = load(trayIconPath(frame, size))
                                .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      const long own = distance(scaled, small[std::size_t(frame)]);
      for (int other = 0; other <= kFrameCount; ++other) {
        if (other == frame) continue;
        EXPECT_LT(own, distance(scaled, small[std::size_t(other)])) << other;
      }
    }
  }
}

// The icons read their pictures when a size is drawn: at a size of their own
// they draw that picture itself, between two sizes the larger scaled down, and
// above all of them the largest; a copy draws the same, and an icon without
// files is null.
TEST(Icons, EachSizeIsDrawnFromItsOwnPicture) {
  const auto pixels = [](const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  const auto shrunk = [](const QImage& image, int size) {
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  };
  const QIcon icon = trayIcon(2);
  const struct {
    int asked;
    int file;
  } cases[] = {{16, 16}, {22, 22}, {64, 64}, {18, 20}, {30, 32}, {57, 64}, {12, 16}, {80, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const QImage file = pixels(QImage(trayIconPath(2, c.file)));
    const QImage expected = c.asked < c.file ? shrunk(file, c.asked) : file;
    EXPECT_EQ(icon.actualSize(QSize(c.asked, c.asked)), expected.size());
    EXPECT_EQ(pixels(icon.pixmap(QSize(c.asked, c.asked)).toImage()), expected);
  }
  QIcon larger = icon;
  larger.addFile(appIconPath(128), QSize(128, 128));  // This adds to a copy of the engine.
  EXPECT_EQ(pixels(larger.pixmap(QSize(80, 80)).toImage()),
            shrunk(pixels(QImage(appIconPath(128))), 80));
  EXPECT_EQ(pixels(larger.pixmap(QSize(22, 22)).toImage()), pixels(QImage(trayIconPath(2, 22))));
  EXPECT_EQ(icon.availableSizes().size(), qsizetype(TrayIconSizes.size()))
      << "the copy left it as it was";

  // Painted in a larger square, the picture of that size is centred in it.
  QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(8, 8, 24, 24));
  }
  EXPECT_EQ(canvas.copy(8, 8, 24, 24), pixels(QImage(trayIconPath(2, 24))));

  EXPECT_FALSE(appIcon().isNull());
  EXPECT_TRUE(trayIcon(kFrameCount + 1).isNull()) << "no picture for that frame";
}

}  // namespace
}  // namespace sonarix
