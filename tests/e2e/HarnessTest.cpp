// The harness proved on a small tray program of known behaviour: if these
// pass, a failure of the program's own end-to-end test is the program's.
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
  void StartProbe(VirtualDesktop::Options options = {}) {
    auto& desktop = StartDesktop(options);
    output_ = desktop.ArtifactDir() / "probe-output.txt";
    probe_ = desktop.Start({SONARIX_E2E_PROBE, output_.string()},
                           desktop.ProgramEnvironment(desktop.ArtifactDir() / "home"), "probe");
  }

  WindowId TrayIcon() {
    const auto icon = desktop_->WaitForTrayIcon(probe_->Pid(), kShort);
    if (!icon) throw std::runtime_error("the probe's tray icon did not dock");
    return *icon;
  }

  std::optional<WindowId> ShownWindow(milliseconds timeout = kShort) {
    return desktop_->X().WaitForWindow(
        {"--onlyvisible", "--pid", std::to_string(probe_->Pid()), "--name", "^Probe$"}, timeout);
  }

  bool WaitForOutput(const std::vector<std::string>& expected) {
    return WaitUntil([&] { return ReadLines(output_) == expected; }, kShort);
  }

  // Opens the tray menu with a right click and takes the pointer off it, so
  // that no item is highlighted.
  WindowId OpenMenu(WindowId icon) {
    auto& x = desktop_->X();
    x.Click(icon, 5, 5, 3);
    const auto menu = WaitUntilOne([&] {
      for (const WindowId w : x.WindowsOf(probe_->Pid(), true))
        if (const auto info = x.Info(w); info && info->overrideRedirect) return std::optional<WindowId>(w);
      return std::optional<WindowId>();
    });
    if (!menu) throw std::runtime_error("no menu window after a right click");
    x.MoveTo(0, 10, 10);
    return *menu;
  }

  // Two clicks closer together than the double-click interval (Qt's default
  // is 400 ms) make a double click.
  static void PauseForNextClick() { std::this_thread::sleep_for(milliseconds(600)); }

  template <typename Find>
  static std::optional<WindowId> WaitUntilOne(Find&& find) {
    std::optional<WindowId> found;
    WaitUntil([&] { return (found = find()).has_value(); }, kShort);
    return found;
  }

  std::filesystem::path output_;
  std::unique_ptr<ChildProcess> probe_;
};

TEST_F(Harness, FindsTheIconDockedInTheTrayAndNothingElseShown) {
  StartProbe();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  const auto info = x.Info(icon);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->viewable);
  EXPECT_EQ(x.Class(icon), "e2e_probe.e2e_probe");
  // Docked: inside the panel at the bottom-right corner of the screen.
  EXPECT_GE(info->geometry.left, 1024 - 40);
  EXPECT_GE(info->geometry.top, 768 - 30);
  EXPECT_TRUE(x.ViewableWindowsOutside(probe_->Pid(), desktop_->TrayHostWindow()).empty());
  x.Screenshot(desktop_->ArtifactDir() / "tray.png");
  EXPECT_GT(std::filesystem::file_size(desktop_->ArtifactDir() / "tray.png"), 0u);
}

TEST_F(Harness, LeftClicksToggleAWindowWhoseOuterFrameIsTheWindowManagers) {
  StartProbe();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  x.Click(icon, 5, 5, 1);
  const auto window = ShownWindow();
  ASSERT_TRUE(window);
  const auto client = x.Info(*window);
  const auto outer = x.OuterFrame(*window);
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
  const auto ours = x.ViewableWindowsOutside(probe_->Pid(), desktop_->TrayHostWindow());
  EXPECT_EQ(ours, std::vector<WindowId>{*window});
  x.Screenshot(desktop_->ArtifactDir() / "window.png");

  PauseForNextClick();
  x.Click(icon, 5, 5, 1);
  EXPECT_TRUE(WaitUntil([&] { return !x.Info(*window)->viewable; }, kShort));
  EXPECT_TRUE(x.ViewableWindowsOutside(probe_->Pid(), desktop_->TrayHostWindow()).empty());
}

TEST_F(Harness, TypesRussianTextAndPunctuationExactly) {
  StartProbe();
  auto& x = desktop_->X();
  x.Click(TrayIcon(), 5, 5, 1);
  ASSERT_TRUE(ShownWindow());
  // Each line several times over: a keyboard map that changes while the
  // program reads keys loses or swaps characters now and then.
  const std::vector<std::string> lines = {
      "Ночь, улица «фонарь», аптека",
      "ЁЛКА ёлка — №5; Hello, World! (1+2=3) ?&%",
      "Ночь, улица «фонарь», аптека",
      "ЁЛКА ёлка — №5; Hello, World! (1+2=3) ?&%",
      "Бессмысленный и тусклый свет… «Ъ» – “quoted”",
      "Бессмысленный и тусклый свет… «Ъ» – “quoted”",
  };
  for (const auto& line : lines) {
    x.Type(line);
    x.Key("Return");
  }
  EXPECT_TRUE(WaitForOutput(lines)) << "got:\n" << [&] {
    std::string text;
    for (const auto& l : ReadLines(output_)) text += l + '\n';
    return text;
  }();
}

TEST_F(Harness, ReadsTheMenuShapeAndRunsItsCommandsByKeyboard) {
  StartProbe();
  auto& x = desktop_->X();
  const WindowId icon = TrayIcon();
  WindowId menu = OpenMenu(icon);
  x.Screenshot(desktop_->ArtifactDir() / "menu.png");
  const auto bands = MenuBands(x, menu, 5);
  ASSERT_EQ(bands.size(), 5u);
  const auto gap = [&](std::size_t a, std::size_t b) { return bands[b].first - bands[a].second - 1; };
  // Four items of one height; separators after the first and the third.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(bands[i].second - bands[i].first, bands[0].second - bands[0].first);
  EXPECT_EQ(gap(1, 2), 0);
  EXPECT_GT(gap(0, 1), 0);
  EXPECT_EQ(gap(0, 1), gap(2, 3));
  EXPECT_EQ(bands[4], bands[0]) << "Down after the last item comes back to the first";

  x.Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !x.Info(menu) || !x.Info(menu)->viewable; }, kShort));
  EXPECT_TRUE(probe_->Running());
  EXPECT_TRUE(ReadLines(output_).empty()) << "Escape ran a command";

  // The Nth command is reached with N presses of Down.
  std::vector<std::string> expected;
  for (int command = 2; command <= 3; ++command) {
    menu = OpenMenu(icon);
    for (int i = 0; i < command; ++i) x.Key("Down");
    x.Key("Return");
    expected.push_back("command " + std::to_string(command));
    ASSERT_TRUE(WaitForOutput(expected));
  }
  menu = OpenMenu(icon);
  for (int i = 0; i < 4; ++i) x.Key("Down");
  x.Key("Return");
  const auto status = probe_->WaitForExit(kShort);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  expected.push_back("command 4");
  EXPECT_EQ(ReadLines(output_), expected);
}

TEST_F(Harness, WithoutATrayHostTheWindowShowsAtOnceAndClosingItEnds) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  StartProbe(options);
  auto& x = desktop_->X();
  const auto window = ShownWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(desktop_->TrayHostWindow(), 0u);
  x.CloseWithAltF4(*window);
  const auto status = probe_->WaitForExit(kShort);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
