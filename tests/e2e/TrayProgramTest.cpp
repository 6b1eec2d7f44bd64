// Sonarix as the user meets it: the real program on a desktop with a window
// manager and a notification area, clicked and typed at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/harness/MenuBands.h"
#include "e2e/harness/Wait.h"
#include "e2e/SonarixTest.h"

namespace sonarix::e2e {
namespace {

class TrayProgram : public SonarixTest {};

TEST_F(TrayProgram, StartsWithNothingButItsTrayIcon) {
  StartProgram();
  const WindowId icon = TrayIcon();
  EXPECT_TRUE(desktop_->X().Info(icon)->viewable);
  // A window shown late at start-up would still break the rule: watch a while.
  EXPECT_FALSE(WaitUntil([&] { return !ShownWindows().empty(); }, milliseconds(1500))) << DescribeShown();
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "start.png");
}

TEST_F(TrayProgram, LeftClicksShowTheMainWindowAtTheCornerAndHideIt) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();

  x.Click(icon, 5, 5, 1);
  const auto window = WaitForOneShown();
  ASSERT_TRUE(window) << DescribeShown();
  EXPECT_EQ(x.Name(*window), "Sonarix");
  const auto client = x.Info(*window);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->geometry.width, 307);
  EXPECT_EQ(client->geometry.height, 153);
  ExpectAtTheCorner(*window, "main window");
  // Stay-on-top, and a fixed border: the window manager offers no resizing
  // or maximising.
  EXPECT_NE(Property(x, *window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  const auto actions = Property(x, *window, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
  EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
  x.Screenshot(desktop_->ArtifactDir() / "main-window.png");

  PauseForNextClick();
  x.Click(icon, 5, 5, 1);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();

  EXPECT_TRUE(sonarix_->Running());
}

TEST_F(TrayProgram, AWindowMovedElsewhereComesBackToTheCornerWhenShownAgain) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  x.Click(icon, 5, 5, 1);
  const auto window = WaitForOneShown();
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window");
  // The user drags it by its title bar.
  const Rect corner = *x.OuterFrame(*window);
  x.Drag(corner.left + corner.width / 2, corner.top + 8, 300, 200);
  ASSERT_TRUE(WaitUntil([&] { return x.OuterFrame(*window)->top < corner.top - 100; }, kShort))
      << "the drag did not move the window: " << *x.OuterFrame(*window);
  PauseForNextClick();
  // The program leaves it where the user put it.
  EXPECT_LT(x.OuterFrame(*window)->top, corner.top - 100) << "moved back after the drag";
  x.Click(icon, 5, 5, 1);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  PauseForNextClick();
  x.Click(icon, 5, 5, 1);
  ASSERT_EQ(WaitForOneShown(), window);
  ExpectAtTheCorner(*window, "main window shown again");
}

TEST_F(TrayProgram, ClosingTheMainWindowOnlyHidesIt) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  x.Click(icon, 5, 5, 1);
  const auto window = WaitForOneShown();
  ASSERT_TRUE(window) << DescribeShown();
  x.CloseWithAltF4(*window);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_FALSE(sonarix_->WaitForExit(milliseconds(1000))) << "closing the window ended the program";
  EXPECT_TRUE(x.Info(icon) && x.Info(icon)->viewable) << "the tray icon went away";
}

TEST_F(TrayProgram, TrayMenuHasFourCommandsAndTwoSeparatorsInOrder) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  const WindowId menu = OpenMenu(icon);
  x.Screenshot(desktop_->ArtifactDir() / "menu.png");
  EXPECT_TRUE(ShownWindows().empty()) << "the right click changed the main window: " << DescribeShown();

  // Down walks the commands: four bands of one height; the first and the
  // third are followed by a separator's gap, the second touches the third;
  // after the last, Down comes back to the first.
  const auto bands = MenuBands(x, menu, 5);
  ASSERT_EQ(bands.size(), 5u);
  const auto gap = [&](std::size_t a, std::size_t b) { return bands[b].first - bands[a].second - 1; };
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(bands[i].second - bands[i].first, bands[0].second - bands[0].first) << "item " << i + 1;
  EXPECT_EQ(gap(1, 2), 0);
  EXPECT_GT(gap(0, 1), 0);
  EXPECT_EQ(gap(2, 3), gap(0, 1));
  EXPECT_EQ(bands[4], bands[0]);
  const auto menuInfo = x.Info(menu);
  ASSERT_TRUE(menuInfo);
  EXPECT_GT(menuInfo->geometry.height, bands[3].second) << "the last item lies inside the menu";

  x.Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !x.Info(menu) || !x.Info(menu)->viewable; }, kShort));
  EXPECT_TRUE(ShownWindows().empty()) << DescribeShown();

  // The first command, "Найти", shows the main window at the corner.
  ChooseFromMenu(icon, 1);
  const auto window = WaitForOneShown();
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window from the menu");
  EXPECT_TRUE(sonarix_->Running());
}

// The two dialogs of the menu: its command, client size, where "Закрыть" is in
// the client area, and a name for messages.
struct MenuDialog {
  int item;
  int width, height;
  int closeX, closeY;
  const char* name;
};
const MenuDialog kDialogs[] = {{2, 345, 297, 303, 274, "network settings"},
                               {3, 275, 220, 233, 197, "about"}};

// Each dialog twice on one desktop: closed by Alt+F4, then by its button.
TEST_F(TrayProgram, TheMenusDialogsOpenAtTheCornerAtTheirSizesAndClose) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  for (const auto& d : kDialogs) {
    for (const bool byButton : {false, true}) {
      const std::string name = std::string(d.name) + (byButton ? ", closed by its button" : ", closed by Alt+F4");
      SCOPED_TRACE(name);
      ChooseFromMenu(icon, d.item);
      const auto dialog = WaitForOneShown();
      ASSERT_TRUE(dialog) << DescribeShown();
      const auto client = x.Info(*dialog);
      ASSERT_TRUE(client);
      EXPECT_EQ(client->geometry.width, d.width);
      EXPECT_EQ(client->geometry.height, d.height);
      EXPECT_EQ(x.Name(*dialog), "Sonarix");
      ExpectAtTheCorner(*dialog, d.name);
      if (!byButton) x.Screenshot(desktop_->ArtifactDir() / (std::string(d.name) + ".png"), *dialog);
      if (byButton)
        x.Click(*dialog, d.closeX, d.closeY, 1);
      else
        x.CloseWithAltF4(*dialog);
      EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
    }
  }
  EXPECT_TRUE(sonarix_->Running());
}

TEST_F(TrayProgram, TheMenuStillWorksWhileADialogIsOpen) {
  StartProgram();
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  ChooseFromMenu(icon, 2);
  const auto dialog = WaitForOneShown();
  ASSERT_TRUE(dialog) << DescribeShown();
  ChooseFromMenu(icon, 1);
  std::vector<WindowId> shown;
  ASSERT_TRUE(WaitUntil([&] { return (shown = ShownWindows()).size() == 2; }, kShort)) << DescribeShown();
  const WindowId mainWindow = shown[0] == *dialog ? shown[1] : shown[0];
  EXPECT_EQ(x.Info(mainWindow)->geometry.width, 307);
  ExpectAtTheCorner(mainWindow, "main window over the open dialog");
  x.Screenshot(desktop_->ArtifactDir() / "dialog-and-main-window.png");
  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kShort);
  ASSERT_TRUE(status) << "\"Выход\" while a dialog is open did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

TEST_F(TrayProgram, ExitEndsTheProgramAndRemovesTheResultFile) {
  StartProgram();
  const WindowId icon = TrayIcon();
  const auto resultFile = appDir_ / "temp.html";
  std::ofstream(resultFile) << "<html><body>an earlier search</body></html>";
  ASSERT_TRUE(std::filesystem::exists(resultFile));

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kShort);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(resultFile));
  EXPECT_TRUE(std::filesystem::exists(appDir_ / "sonarix")) << "only temp.html goes";
}

TEST_F(TrayProgram, WithoutATrayHostTheWindowShowsAtOnceAndItsCloseEndsTheProgram) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  StartProgram(options);
  auto& x = desktop_->X();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window without a tray");
  x.Screenshot(desktop_->ArtifactDir() / "no-tray.png");
  x.CloseWithAltF4(*window);
  const auto status = sonarix_->WaitForExit(kShort);
  ASSERT_TRUE(status) << "still running after its only window closed";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
