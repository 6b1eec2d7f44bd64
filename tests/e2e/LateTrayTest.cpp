// These tests start the notification area after the program: an XEmbed tray
// (trayer) started later, then restarted; one that ends; and a desktop with
// none at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "Icons.h"
#include "e2e/SonarixTest.h"
#include "e2e/harness/Image.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

class LateTray : public SonarixTest {
 protected:
  void startWithoutTray() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    startProgram(options);
  }

  // Starts trayer as the desktop would, and returns its panel window.
  WindowId startTrayer(const std::string& logName, int height = 24) {
    trayer_ = desktop_->start(
        {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
         std::to_string(height), "--SetDockType", "true", "--SetPartialStrut", "true",
         "--transparent", "false", "--tint", "0xc0c0c0"},
        desktop_->programEnvironment(desktop_->artifactDir() / "trayer-home"), logName);
    const auto panel =
        desktop_->x().waitForWindow({"--onlyvisible", "--classname", "^panel$"}, kStart);
    if (!panel) throw std::runtime_error("trayer did not come up");
    return *panel;
  }

  std::optional<WindowId> waitForIconIn(WindowId panel) {
    auto& x = desktop_->x();
    std::optional<WindowId> icon;
    waitUntil(
        [&] {
          for (const WindowId window : x.windowsOf(sonarix_->pid(), true)) {
            const auto ancestors = x.ancestors(window);
            if (std::find(ancestors.begin(), ancestors.end(), panel) != ancestors.end())
              icon = window;
          }
          return icon.has_value();
        },
        kStart);
    return icon;
  }

  // Lists the program's shown windows outside the tray panel.
  std::vector<WindowId> shownOutside(WindowId panel) {
    auto& x = desktop_->x();
    auto windows = x.viewableWindowsOutside(sonarix_->pid(), panel);
    std::erase_if(windows, [&](WindowId w) {
      const auto info = x.info(w);
      return !info || info->overrideRedirect;
    });
    return windows;
  }

  std::unique_ptr<ChildProcess> trayer_;
};

TEST_F(LateTray, AnXEmbedTrayStartedLaterIsAdoptedAndSoIsItsRestart) {
  startWithoutTray();
  auto& x = desktop_->x();
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << "no window without a tray: " << describeShown();

  WindowId panel = startTrayer("trayer");
  auto icon = waitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the tray that came later";
  x.screenshot(desktop_->artifactDir() / "adopted.png");
  EXPECT_EQ(shownOutside(panel).size(), 1u) << "the window shown at start stays";

  // As with a tray from the start, closing hides the window and a click on the icon shows it.
  x.closeWithAltF4(*window);
  EXPECT_TRUE(waitUntil([&] { return shownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->running());
  x.click(*icon, 5, 5, 1);
  ASSERT_TRUE(waitUntil([&] { return shownOutside(panel).size() == 1; }, kShort));
  expectAtTheCorner(*window, "main window shown from the adopted tray");

  // When the tray restarts, the icon docks there again and its click still works.
  trayer_->stop();
  panel = startTrayer("trayer-again");
  icon = waitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the restarted tray";
  pauseForNextClick();
  x.click(*icon, 5, 5, 1);
  EXPECT_TRUE(waitUntil([&] { return shownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->running());
  x.screenshot(desktop_->artifactDir() / "restarted.png");
}

// A tray that ends leaves the program as it is with no tray at start: the
// window is shown and is the program. The icon docks again in the next tray,
// and closing the window only hides it then.
TEST_F(LateTray, AnXEmbedTrayThatEndsLeavesTheWindowAsTheProgramUntilOneIsBack) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  startDesktop(options);
  auto& x = desktop_->x();
  WindowId panel = startTrayer("trayer");
  startSonarix();
  ASSERT_TRUE(waitForIconIn(panel)) << "no icon docked into the tray there at start";
  EXPECT_FALSE(waitUntil([&] { return !shownOutside(panel).empty(); }, milliseconds(1000)));

  trayer_->stop();
  std::optional<WindowId> window;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto shown = shownOutside(0);
        if (shown.size() == 1) window = shown.front();
        return window.has_value();
      },
      kStart))
      << "no window once the tray ended";
  expectAtTheCorner(*window, "main window once the tray ended");
  x.screenshot(desktop_->artifactDir() / "tray-gone.png");

  panel = startTrayer("trayer-again");
  const auto icon = waitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the tray that came back";
  x.click(*icon, 5, 5, 1);
  EXPECT_TRUE(waitUntil([&] { return shownOutside(panel).empty(); }, kShort))
      << "a click on the icon kept the window";
  x.screenshot(desktop_->artifactDir() / "tray-back.png");
  pauseForNextClick();
  x.click(*icon, 5, 5, 1);
  ASSERT_TRUE(waitUntil([&] { return shownOutside(panel).size() == 1; }, kShort));
  x.closeWithAltF4(*window);
  EXPECT_TRUE(waitUntil([&] { return shownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->running()) << "closing the window ended the program with a tray there";

  // With the tray gone once more, closing the window shown then is "Выход".
  trayer_->stop();
  ASSERT_TRUE(waitUntil([&] { return shownOutside(0).size() == 1; }, kStart))
      << "no window once the tray ended";
  x.closeWithAltF4(*window);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window and no tray";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// Measures how far a picture of the icon is from `drawn` laid on the tray's
// colour (taken from the icon window's corner, where the icon is transparent).
long distanceTo(const Image& captured, const QImage& drawn) {
  const Image::Rgb panel = captured.at(0, 0);
  QImage shown(drawn.size(), QImage::Format_RGB32);
  shown.fill(QColor(panel.r, panel.g, panel.b));
  QPainter(&shown).drawImage(0, 0, drawn);
  long distance = 0;
  for (int y = 0; y < captured.height(); ++y)
    for (int x = 0; x < captured.width(); ++x) {
      const Image::Rgb c = captured.at(x, y);
      const QColor d(shown.pixel(x, y));
      distance += std::abs(c.r - d.red()) + std::abs(c.g - d.green()) + std::abs(c.b - d.blue());
    }
  return distance;
}

// In a 32- and a 48-pixel tray the icon is drawn from its picture of that size,
// so it is nearer to it than to the 16-pixel picture blown up.
TEST_F(LateTray, TheIconIsSharpInTallTrays) {
  startWithoutTray();
  for (const int height : {32, 48}) {
    SCOPED_TRACE(height);
    const WindowId panel = startTrayer("trayer-" + std::to_string(height), height);
    const auto icon = waitForIconIn(panel);
    ASSERT_TRUE(icon);
    const auto info = desktop_->x().info(*icon);
    ASSERT_TRUE(info);
    const int size = std::min(info->geometry.width, info->geometry.height);
    // trayer gives an icon a square some pixels smaller than its height.
    ASSERT_GT(size, 16) << "icon window " << info->geometry;
    // The icon is given time to be painted at its final size.
    std::this_thread::sleep_for(milliseconds(500));
    const Image captured = desktop_->x().capture(*icon);
    ASSERT_EQ(captured.width(), info->geometry.width);
    desktop_->x().screenshot(desktop_->artifactDir() / ("tray-" + std::to_string(height) + ".png"));

    const int drawnSize =
        *std::find_if(TrayIconSizes.begin(), TrayIconSizes.end(), [&](int s) { return s >= size; });
    const auto atSize = [&](const QImage& picture, int side) {
      const QImage scaled =
          picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // The picture is centred in the icon window, as Qt paints it.
      QImage placed(info->geometry.width, info->geometry.height, QImage::Format_ARGB32);
      placed.fill(Qt::transparent);
      QPainter(&placed).drawImage((info->geometry.width - side) / 2,
                                  (info->geometry.height - side) / 2, scaled);
      return placed;
    };
    const QImage small(trayIconPath(0, 16));
    const long sharp = distanceTo(captured, atSize(QImage(trayIconPath(0, drawnSize)), size));
    // A 16-pixel icon alone would be blown up, or small in the middle.
    EXPECT_LT(sharp, distanceTo(captured, atSize(small, size)))
        << "drawn from " << drawnSize << " px";
    EXPECT_LT(sharp, distanceTo(captured, atSize(small, 16)))
        << "drawn from " << drawnSize << " px";
    trayer_->stop();
  }
}

// With no notification area at all the window is the program: closing it
// is "Выход", and the program never runs on without a window.
TEST_F(LateTray, WithNoTrayClosingTheWindowEndsTheProgram) {
  startWithoutTray();
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window without a tray");
  desktop_->x().closeWithAltF4(*window);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
