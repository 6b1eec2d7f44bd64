// A notification area that comes after the program: an XEmbed tray (trayer)
// started later, then restarted; one that ends; and a desktop with none at all.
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
  void StartWithoutTray() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    StartProgram(options);
  }

  // Starts trayer as the desktop would, and returns its panel window.
  WindowId StartTrayer(const std::string& logName, int height = 24) {
    trayer_ = desktop_->Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                               "--height", std::to_string(height), "--SetDockType", "true", "--SetPartialStrut", "true",
                               "--transparent", "false", "--tint", "0xc0c0c0"},
                              desktop_->ProgramEnvironment(desktop_->ArtifactDir() / "trayer-home"), logName);
    const auto panel = desktop_->X().WaitForWindow({"--onlyvisible", "--classname", "^panel$"}, kStart);
    if (!panel) throw std::runtime_error("trayer did not come up");
    return *panel;
  }

  std::optional<WindowId> WaitForIconIn(WindowId panel) {
    auto& x = desktop_->X();
    std::optional<WindowId> icon;
    WaitUntil(
        [&] {
          for (const WindowId window : x.WindowsOf(sonarix_->Pid(), true)) {
            const auto ancestors = x.Ancestors(window);
            if (std::find(ancestors.begin(), ancestors.end(), panel) != ancestors.end()) icon = window;
          }
          return icon.has_value();
        },
        kStart);
    return icon;
  }

  // The program's shown windows outside the tray panel.
  std::vector<WindowId> ShownOutside(WindowId panel) {
    auto& x = desktop_->X();
    auto windows = x.ViewableWindowsOutside(sonarix_->Pid(), panel);
    std::erase_if(windows, [&](WindowId w) {
      const auto info = x.Info(w);
      return !info || info->overrideRedirect;
    });
    return windows;
  }

  std::unique_ptr<ChildProcess> trayer_;
};

TEST_F(LateTray, AnXEmbedTrayStartedLaterIsAdoptedAndSoIsItsRestart) {
  StartWithoutTray();
  auto& x = desktop_->X();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << "no window without a tray: " << DescribeShown();

  WindowId panel = StartTrayer("trayer");
  auto icon = WaitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the tray that came later";
  x.Screenshot(desktop_->ArtifactDir() / "adopted.png");
  EXPECT_EQ(ShownOutside(panel).size(), 1u) << "the window shown at start stays";

  // As with a tray from the start: closing hides, a click on the icon shows.
  x.CloseWithAltF4(*window);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->Running());
  x.Click(*icon, 5, 5, 1);
  ASSERT_TRUE(WaitUntil([&] { return ShownOutside(panel).size() == 1; }, kShort));
  ExpectAtTheCorner(*window, "main window shown from the adopted tray");

  // The tray restarts: the icon docks there again and its click still works.
  trayer_->Stop();
  panel = StartTrayer("trayer-again");
  icon = WaitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the restarted tray";
  PauseForNextClick();
  x.Click(*icon, 5, 5, 1);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->Running());
  x.Screenshot(desktop_->ArtifactDir() / "restarted.png");
}

// A tray that ends leaves the program as it is with no tray at start: the
// window is shown and is the program. The icon docks again in the next tray,
// and closing the window only hides it then.
TEST_F(LateTray, AnXEmbedTrayThatEndsLeavesTheWindowAsTheProgramUntilOneIsBack) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  StartDesktop(options);
  auto& x = desktop_->X();
  WindowId panel = StartTrayer("trayer");
  StartSonarix();
  ASSERT_TRUE(WaitForIconIn(panel)) << "no icon docked into the tray there at start";
  EXPECT_FALSE(WaitUntil([&] { return !ShownOutside(panel).empty(); }, milliseconds(1000)));

  trayer_->Stop();
  std::optional<WindowId> window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto shown = ShownOutside(0);
        if (shown.size() == 1) window = shown.front();
        return window.has_value();
      },
      kStart))
      << "no window once the tray ended";
  ExpectAtTheCorner(*window, "main window once the tray ended");
  x.Screenshot(desktop_->ArtifactDir() / "tray-gone.png");

  panel = StartTrayer("trayer-again");
  const auto icon = WaitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the tray that came back";
  x.Click(*icon, 5, 5, 1);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort)) << "a click on the icon kept the window";
  x.Screenshot(desktop_->ArtifactDir() / "tray-back.png");
  PauseForNextClick();
  x.Click(*icon, 5, 5, 1);
  ASSERT_TRUE(WaitUntil([&] { return ShownOutside(panel).size() == 1; }, kShort));
  x.CloseWithAltF4(*window);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->Running()) << "closing the window ended the program with a tray there";

  // Gone once more: closing the window shown then is "Выход".
  trayer_->Stop();
  ASSERT_TRUE(WaitUntil([&] { return ShownOutside(0).size() == 1; }, kStart)) << "no window once the tray ended";
  x.CloseWithAltF4(*window);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window and no tray";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// How far a picture of the icon is from `drawn` laid on the tray's colour
// (taken from the icon window's corner, where the icon is transparent).
long DistanceTo(const Image& captured, const QImage& drawn) {
  const Image::Rgb panel = captured.At(0, 0);
  QImage shown(drawn.size(), QImage::Format_RGB32);
  shown.fill(QColor(panel.r, panel.g, panel.b));
  QPainter(&shown).drawImage(0, 0, drawn);
  long distance = 0;
  for (int y = 0; y < captured.Height(); ++y)
    for (int x = 0; x < captured.Width(); ++x) {
      const Image::Rgb c = captured.At(x, y);
      const QColor d(shown.pixel(x, y));
      distance += std::abs(c.r - d.red()) + std::abs(c.g - d.green()) + std::abs(c.b - d.blue());
    }
  return distance;
}

// In a 32- and a 48-pixel tray the icon is drawn from its picture of that
// size: nearer to it than to the 16-pixel picture blown up.
TEST_F(LateTray, TheIconIsSharpInTallTrays) {
  StartWithoutTray();
  for (const int height : {32, 48}) {
    SCOPED_TRACE(height);
    const WindowId panel = StartTrayer("trayer-" + std::to_string(height), height);
    const auto icon = WaitForIconIn(panel);
    ASSERT_TRUE(icon);
    const auto info = desktop_->X().Info(*icon);
    ASSERT_TRUE(info);
    const int size = std::min(info->geometry.width, info->geometry.height);
    // trayer gives an icon a square some pixels smaller than its height.
    ASSERT_GT(size, 16) << "icon window " << info->geometry;
    // Let the icon be painted at its final size.
    std::this_thread::sleep_for(milliseconds(500));
    const Image captured = desktop_->X().Capture(*icon);
    ASSERT_EQ(captured.Width(), info->geometry.width);
    desktop_->X().Screenshot(desktop_->ArtifactDir() / ("tray-" + std::to_string(height) + ".png"));

    const int drawnSize = *std::find_if(TrayIconSizes.begin(), TrayIconSizes.end(), [&](int s) { return s >= size; });
    const auto atSize = [&](const QImage& picture, int side) {
      const QImage scaled = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // Centred in the icon window, as Qt paints it.
      QImage placed(info->geometry.width, info->geometry.height, QImage::Format_ARGB32);
      placed.fill(Qt::transparent);
      QPainter(&placed).drawImage((info->geometry.width - side) / 2, (info->geometry.height - side) / 2, scaled);
      return placed;
    };
    const QImage small(trayIconPath(0, 16));
    const long sharp = DistanceTo(captured, atSize(QImage(trayIconPath(0, drawnSize)), size));
    // What a 16-pixel icon alone would give: blown up, or small in the middle.
    EXPECT_LT(sharp, DistanceTo(captured, atSize(small, size))) << "drawn from " << drawnSize << " px";
    EXPECT_LT(sharp, DistanceTo(captured, atSize(small, 16))) << "drawn from " << drawnSize << " px";
    trayer_->Stop();
  }
}

// With no notification area at all the window is the program: closing it
// is "Выход", and the program never runs on without a window.
TEST_F(LateTray, WithNoTrayClosingTheWindowEndsTheProgram) {
  StartWithoutTray();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window without a tray");
  desktop_->X().CloseWithAltF4(*window);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
