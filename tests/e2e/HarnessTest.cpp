// These tests prove the harness on a small tray program of known behaviour: if
// they pass, a failure of the program's own end-to-end test is the program's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/DesktopTest.h"
#include "e2e/harness/MenuBands.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kShort{5000};

class Harness : public DesktopTest {
 protected:
  void startProbe(VirtualDesktop::Options options = {}) {
    auto& desktop = startDesktop(options);
    output_ = desktop.artifactDir() / "probe-output.txt";
    probe_ = desktop.start({SONARIX_E2E_PROBE, output_.string()},
                           desktop.programEnvironment(desktop.artifactDir() / "home"), "probe");
  }

  WindowId trayIcon() {
    const auto icon = desktop_->waitForTrayIcon(probe_->pid(), kShort);
    if (!icon) throw std::runtime_error("the probe's tray icon did not dock");
    return *icon;
  }

  std::optional<WindowId> shownWindow(milliseconds timeout = kShort) {
    return desktop_->x().waitForWindow(
        {"--onlyvisible", "--pid", std::to_string(probe_->pid()), "--name", "^Probe$"}, timeout);
  }

  bool waitForOutput(const std::vector<std::string>& expected) {
    return waitUntil([&] { return readLines(output_) == expected; }, kShort);
  }

  // Opens the tray menu with a right click and takes the pointer off it, so
  // that no item is highlighted.
  WindowId openMenu(WindowId icon) {
    auto& x = desktop_->x();
    x.click(icon, 5, 5, 3);
    const auto menu = waitUntilOne([&] {
      for (const WindowId w : x.windowsOf(probe_->pid(), true))
        if (const auto info = x.info(w); info && info->overrideRedirect)
          return std::optional<WindowId>(w);
      return std::optional<WindowId>();
    });
    if (!menu) throw std::runtime_error("no menu window after a right click");
    x.moveTo(0, 10, 10);
    return *menu;
  }

  // Two clicks closer together than the double-click interval (Qt's default
  // is 400 ms) make a double click.
  static void pauseForNextClick() { std::this_thread::sleep_for(milliseconds(600)); }

  template <typename Find>
  static std::optional<WindowId> waitUntilOne(Find&& find) {
    std::optional<WindowId> found;
    waitUntil([&] { return (found = find()).has_value(); }, kShort);
    return found;
  }

  std::filesystem::path output_;
  std::unique_ptr<ChildProcess> probe_;
};

TEST_F(Harness, FindsTheIconDockedInTheTrayAndNothingElseShown) {
  startProbe();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  const auto info = x.info(icon);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->viewable);
  EXPECT_EQ(x.windowClass(icon), "e2e_probe.e2e_probe");
  // The docked icon sits inside the panel at the bottom-right corner of the screen.
  EXPECT_GE(info->geometry.left, 1024 - 40);
  EXPECT_GE(info->geometry.top, 768 - 30);
  EXPECT_TRUE(x.viewableWindowsOutside(probe_->pid(), desktop_->trayHostWindow()).empty());
  x.screenshot(desktop_->artifactDir() / "tray.png");
  EXPECT_GT(std::filesystem::file_size(desktop_->artifactDir() / "tray.png"), 0u);
}

TEST_F(Harness, LeftClicksToggleAWindowWhoseOuterFrameIsTheWindowManagers) {
  startProbe();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  x.click(icon, 5, 5, 1);
  const auto window = shownWindow();
  ASSERT_TRUE(window);
  const auto client = x.info(*window);
  const auto outer = x.outerFrame(*window);
  ASSERT_TRUE(client && outer);
  EXPECT_EQ(client->geometry.width, 300);
  EXPECT_EQ(client->geometry.height, 60);
  // The program moved its frame to (100, 200); openbox draws a title bar
  // above the client and a border round it.
  EXPECT_EQ(outer->left, 100);
  EXPECT_EQ(outer->top, 200);
  EXPECT_GT(outer->height, client->geometry.height + 10);
  EXPECT_GT(outer->width, client->geometry.width);
  EXPECT_GT(client->geometry.top, outer->top);
  const auto ours = x.viewableWindowsOutside(probe_->pid(), desktop_->trayHostWindow());
  EXPECT_EQ(ours, std::vector<WindowId>{*window});
  x.screenshot(desktop_->artifactDir() / "window.png");

  pauseForNextClick();
  x.click(icon, 5, 5, 1);
  EXPECT_TRUE(waitUntil([&] { return !x.info(*window)->viewable; }, kShort));
  EXPECT_TRUE(x.viewableWindowsOutside(probe_->pid(), desktop_->trayHostWindow()).empty());
}

TEST_F(Harness, TypesRussianTextAndPunctuationExactly) {
  startProbe();
  auto& x = desktop_->x();
  x.click(trayIcon(), 5, 5, 1);
  ASSERT_TRUE(shownWindow());
  // Each line is typed several times over: a keyboard map that changes while
  // the program reads keys loses or swaps characters now and then.
  const std::vector<std::string> lines = {
      "Ночь, улица «фонарь», аптека",
      "ЁЛКА ёлка — №5; Hello, World! (1+2=3) ?&%",
      "Ночь, улица «фонарь», аптека",
      "ЁЛКА ёлка — №5; Hello, World! (1+2=3) ?&%",
      "Бессмысленный и тусклый свет… «Ъ» – “quoted”",
      "Бессмысленный и тусклый свет… «Ъ» – “quoted”",
  };
  for (const auto& line : lines) {
    x.type(line);
    x.key("Return");
  }
  EXPECT_TRUE(waitForOutput(lines)) << "got:\n"
                                    << [&] {
                                         std::string text;
                                         for (const auto& l : readLines(output_)) text += l + '\n';
                                         return text;
                                       }();
}

TEST_F(Harness, ReadsTheMenuShapeAndRunsItsCommandsByKeyboard) {
  startProbe();
  auto& x = desktop_->x();
  const WindowId icon = trayIcon();
  WindowId menu = openMenu(icon);
  x.screenshot(desktop_->artifactDir() / "menu.png");
  const auto bands = menuBands(x, menu, 5);
  ASSERT_EQ(bands.size(), 5u);
  const auto gap = [&](std::size_t a, std::size_t b) {
    return bands[b].first - bands[a].second - 1;
  };
  // The menu has four items of one height, with separators after the first and the third.
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(bands[i].second - bands[i].first, bands[0].second - bands[0].first);
  EXPECT_EQ(gap(1, 2), 0);
  EXPECT_GT(gap(0, 1), 0);
  EXPECT_EQ(gap(0, 1), gap(2, 3));
  EXPECT_EQ(bands[4], bands[0]) << "Down after the last item comes back to the first";

  x.key("Escape");
  ASSERT_TRUE(waitUntil([&] { return !x.info(menu) || !x.info(menu)->viewable; }, kShort));
  EXPECT_TRUE(probe_->running());
  EXPECT_TRUE(readLines(output_).empty()) << "Escape ran a command";

  // The Nth command is reached with N presses of Down.
  std::vector<std::string> expected;
  for (int command = 2; command <= 3; ++command) {
    menu = openMenu(icon);
    for (int i = 0; i < command; ++i) x.key("Down");
    x.key("Return");
    expected.push_back("command " + std::to_string(command));
    ASSERT_TRUE(waitForOutput(expected));
  }
  menu = openMenu(icon);
  for (int i = 0; i < 4; ++i) x.key("Down");
  x.key("Return");
  const auto status = probe_->waitForExit(kShort);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  expected.push_back("command 4");
  EXPECT_EQ(readLines(output_), expected);
}

TEST_F(Harness, WithoutATrayHostTheWindowShowsAtOnceAndClosingItEnds) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  startProbe(options);
  auto& x = desktop_->x();
  const auto window = shownWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(desktop_->trayHostWindow(), 0u);
  x.closeWithAltF4(*window);
  const auto status = probe_->waitForExit(kShort);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
