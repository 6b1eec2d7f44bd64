// The real program on Wayland, natively and through XWayland: sway with
// waybar's tray, everything run as an ordinary user (sway refuses root), the
// item driven over the bus as waybar drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/SonarixTest.h"
#include "e2e/harness/SwayDesktop.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

constexpr milliseconds kBusInterval{100};

// The Qt platform the program runs on: "wayland" or, through XWayland, "xcb".
class Sway : public DesktopTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::optional<SwayDesktop::Window> MainWindow() {
    for (const auto& w : sway_->Windows())
      if ((w.appId == "sonarix" || w.windowClass == "Sonarix") && w.title == "Sonarix") return w;
    return std::nullopt;
  }

  // Starts the desktop, and the program on it on the platform of the test.
  void StartOnSway() {
    const auto dir = ArtifactDir();
    std::filesystem::remove_all(dir);
    sway_ = std::make_unique<SwayDesktop>(dir);
    Environment environment = sway_->ProgramEnvironment("home");
    environment.Set("QT_QPA_PLATFORM", GetParam());
    // On Wayland a block is left at exit by a library unloaded before then (its
    // stack ends in an unknown module, which no suppression can name): under the
    // sanitizers this run goes without the exit leak check, as runs showing a page do.
    for (const char* name : {"LSAN_OPTIONS", "ASAN_OPTIONS"}) {
      const std::string old = environment.Get(name);
      environment.Set(name, old.empty() ? "detect_leaks=0" : old + ":detect_leaks=0");
    }
    sonarix_ = sway_->Start({sway_->ReachableCopy(ProgramPath()).string()}, environment, "sonarix");
  }

  // The program's one item on the bus.
  std::string WaitForItem() {
    std::vector<std::string> items;
    WaitUntil([&] { return !(items = sway_->Bus().RegisteredItems()).empty(); }, kStart, kBusInterval);
    if (items.size() != 1) throw std::runtime_error("not one StatusNotifierItem on waybar: " + std::to_string(items.size()));
    return items.front();
  }

  bool WaitForMainWindow(bool visible, milliseconds timeout) {
    return WaitUntil(
        [&] {
          const auto shown = MainWindow();
          return visible ? shown && shown->visible : !shown;
        },
        timeout);
  }

  void TearDown() override {
    if (HasFailure() && sway_) sway_->Screenshot(ArtifactDir() / "failure.png");
  }

  std::unique_ptr<SwayDesktop> sway_;
  std::unique_ptr<ChildProcess> sonarix_;
};

TEST_P(Sway, TheItemOnWaybarTogglesTheWindowAndItsMenuEndsTheProgram) {
  const auto dir = ArtifactDir();
  StartOnSway();
  const std::string item = WaitForItem();
  // A tray at start: no window.
  EXPECT_FALSE(WaitUntil([&] { return MainWindow().has_value(); }, milliseconds(1000)));

  const std::vector<int> sizes = sway_->Bus().IconPixmapSizes(item);
  for (const int size : {16, 24, 32, 48, 64})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;

  ASSERT_TRUE(sway_->Bus().Activate(item));
  std::optional<SwayDesktop::Window> shown;
  ASSERT_TRUE(WaitUntil([&] { return (shown = MainWindow()) && shown->visible; }, kStart))
      << "Activate showed no window";
  // sway would place it in the middle; the README's rule, by the app id and
  // the title, puts it at the corner.
  EXPECT_GE(shown->width, 307);
  EXPECT_GE(shown->height, 153);
  EXPECT_EQ(shown->x + shown->width, 1280 - 10) << shown->x << ',' << shown->y;
  EXPECT_EQ(shown->y + shown->height, 800 - 40) << shown->x << ',' << shown->y;
  sway_->Screenshot(dir / "activated.png");
  ASSERT_TRUE(sway_->Bus().Activate(item));
  EXPECT_TRUE(WaitUntil([&] { return !MainWindow(); }, kShort)) << "a second Activate left the window";

  const auto menu = sway_->Bus().MenuItems(item);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].second, "Найти");
  EXPECT_EQ(menu[5].second, "Выход");
  ASSERT_TRUE(sway_->Bus().ClickMenuItem(item, menu[0].first));
  EXPECT_TRUE(WaitUntil([&] { return (shown = MainWindow()) && shown->visible; }, kStart))
      << "\"Найти\" showed no window";
  // sway runs a rule once for each window; an X11 window hidden and shown
  // again is the same window to it, and goes back to the middle.
  if (GetParam() == "wayland") {
    EXPECT_EQ(shown->x + shown->width, 1280 - 10) << "shown again: " << shown->x << ',' << shown->y;
  }
  sway_->Screenshot(dir / "shown-again.png");
  ASSERT_TRUE(sway_->Bus().ClickMenuItem(item, menu[5].first));
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// waybar ending leaves the program as it is with no tray at start: the
// window comes up. Once waybar is back the item is there again and answers.
TEST_P(Sway, WaybarThatEndsLeavesTheWindowShownUntilItIsBack) {
  const auto dir = ArtifactDir();
  StartOnSway();
  WaitForItem();
  EXPECT_FALSE(WaitForMainWindow(true, milliseconds(1000))) << "a window with waybar there";

  sway_->StopBar();
  ASSERT_TRUE(WaitForMainWindow(true, kStart)) << "no window once waybar ended";
  const auto shown = MainWindow();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->x + shown->width, 1280 - 10) << shown->x << ',' << shown->y;
  sway_->Screenshot(dir / "bar-gone.png");

  sway_->StartBar("waybar-again");
  const std::string item = WaitForItem();
  ASSERT_TRUE(sway_->Bus().Activate(item));
  EXPECT_TRUE(WaitForMainWindow(false, kShort)) << "Activate on the item that came back left the window";
  sway_->Screenshot(dir / "bar-back.png");
  ASSERT_TRUE(sway_->Bus().Activate(item));
  EXPECT_TRUE(WaitForMainWindow(true, kStart)) << "Activate showed no window";

  const auto menu = sway_->Bus().MenuItems(item);
  ASSERT_EQ(menu.size(), 6u);
  ASSERT_TRUE(sway_->Bus().ClickMenuItem(item, menu[5].first));
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Platforms, Sway, ::testing::Values("wayland", "xcb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "xcb" ? std::string("XWayland") : std::string("Native");
                         });

}  // namespace
}  // namespace sonarix::e2e
