// These tests run the real program on Wayland, natively and through XWayland:
// sway with waybar's tray, everything run as an ordinary user (sway refuses
// root), the item driven over the bus as waybar drives it.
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

// Runs the program on sway, on the Qt platform the parameter names: "wayland"
// or, through XWayland, "xcb".
class Sway : public DesktopTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::optional<SwayDesktop::Window> mainWindow() {
    for (const auto& w : sway_->windows())
      if ((w.appId == "sonarix" || w.windowClass == "Sonarix") && w.title == "Sonarix") return w;
    return std::nullopt;
  }

  // Starts the desktop, and the program on it on the platform of the test.
  void startOnSway() {
    const auto dir = artifactDir();
    std::filesystem::remove_all(dir);
    sway_ = std::make_unique<SwayDesktop>(dir);
    Environment environment = sway_->programEnvironment("home");
    environment.set("QT_QPA_PLATFORM", GetParam());
    // On Wayland a block is left at exit by a library unloaded before then (its
    // stack ends in an unknown module, which no suppression can name): under
    // the sanitizers this run goes without the exit leak check, as runs showing
    // a page do.
    for (const char* name : {"LSAN_OPTIONS", "ASAN_OPTIONS"}) {
      const std::string old = environment.get(name);
      environment.set(name, old.empty() ? "detect_leaks=0" : old + ":detect_leaks=0");
    }
    sonarix_ = sway_->start({sway_->reachableCopy(programPath()).string()}, environment, "sonarix");
  }

  // Waits for the program's one item on the bus and returns it.
  std::string waitForItem() {
    std::vector<std::string> items;
    waitUntil([&] { return !(items = sway_->bus().registeredItems()).empty(); }, kStart,
              kBusInterval);
    if (items.size() != 1)
      throw std::runtime_error("not one StatusNotifierItem on waybar: " +
                               std::to_string(items.size()));
    return items.front();
  }

  bool waitForMainWindow(bool visible, milliseconds timeout) {
    return waitUntil(
        [&] {
          const auto shown = mainWindow();
          return visible ? shown && shown->visible : !shown;
        },
        timeout);
  }

  void TearDown() override {
    if (HasFailure() && sway_) sway_->screenshot(artifactDir() / "failure.png");
  }

  std::unique_ptr<SwayDesktop> sway_;
  std::unique_ptr<ChildProcess> sonarix_;
};

TEST_P(Sway, TheItemOnWaybarTogglesTheWindowAndItsMenuEndsTheProgram) {
  const auto dir = artifactDir();
  startOnSway();
  const std::string item = waitForItem();
  // With a tray at start, no window shows.
  EXPECT_FALSE(waitUntil([&] { return mainWindow().has_value(); }, milliseconds(1000)));

  const std::vector<int> sizes = sway_->bus().iconPixmapSizes(item);
  for (const int size : {16, 24, 32, 48, 64})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;

  ASSERT_TRUE(sway_->bus().activate(item));
  std::optional<SwayDesktop::Window> shown;
  ASSERT_TRUE(waitUntil([&] { return (shown = mainWindow()) && shown->visible; }, kStart))
      << "Activate showed no window";
  // sway would place it in the middle; the rule of docs/desktops.md, by the app
  // id and the title, puts it at the corner.
  EXPECT_GE(shown->width, 307);
  EXPECT_GE(shown->height, 153);
  EXPECT_EQ(shown->x + shown->width, 1280 - 10) << shown->x << ',' << shown->y;
  EXPECT_EQ(shown->y + shown->height, 800 - 40) << shown->x << ',' << shown->y;
  sway_->screenshot(dir / "activated.png");
  ASSERT_TRUE(sway_->bus().activate(item));
  EXPECT_TRUE(waitUntil([&] { return !mainWindow(); }, kShort))
      << "a second Activate left the window";

  const auto menu = sway_->bus().menuItems(item);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].second, "Найти");
  EXPECT_EQ(menu[5].second, "Выход");
  ASSERT_TRUE(sway_->bus().clickMenuItem(item, menu[0].first));
  EXPECT_TRUE(waitUntil([&] { return (shown = mainWindow()) && shown->visible; }, kStart))
      << "\"Найти\" showed no window";
  // sway runs a rule once for each window; an X11 window hidden and shown
  // again is the same window to it, and goes back to the middle.
  if (GetParam() == "wayland") {
    EXPECT_EQ(shown->x + shown->width, 1280 - 10) << "shown again: " << shown->x << ',' << shown->y;
  }
  sway_->screenshot(dir / "shown-again.png");
  ASSERT_TRUE(sway_->bus().clickMenuItem(item, menu[5].first));
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// When waybar ends, the program is as it is with no tray at start: the window
// comes up. Once waybar is back the item is there again and answers.
TEST_P(Sway, WaybarThatEndsLeavesTheWindowShownUntilItIsBack) {
  const auto dir = artifactDir();
  startOnSway();
  waitForItem();
  EXPECT_FALSE(waitForMainWindow(true, milliseconds(1000))) << "a window with waybar there";

  sway_->stopBar();
  ASSERT_TRUE(waitForMainWindow(true, kStart)) << "no window once waybar ended";
  const auto shown = mainWindow();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->x + shown->width, 1280 - 10) << shown->x << ',' << shown->y;
  sway_->screenshot(dir / "bar-gone.png");

  sway_->startBar("waybar-again");
  const std::string item = waitForItem();
  ASSERT_TRUE(sway_->bus().activate(item));
  EXPECT_TRUE(waitForMainWindow(false, kShort))
      << "Activate on the item that came back left the window";
  sway_->screenshot(dir / "bar-back.png");
  ASSERT_TRUE(sway_->bus().activate(item));
  EXPECT_TRUE(waitForMainWindow(true, kStart)) << "Activate showed no window";

  const auto menu = sway_->bus().menuItems(item);
  ASSERT_EQ(menu.size(), 6u);
  ASSERT_TRUE(sway_->bus().clickMenuItem(item, menu[5].first));
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Platforms, Sway, ::testing::Values("wayland", "xcb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "xcb" ? std::string("XWayland")
                                                      : std::string("Native");
                         });

}  // namespace
}  // namespace sonarix::e2e
