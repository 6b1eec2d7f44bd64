// These tests meet Sonarix as the user does: the real program runs on a desktop
// with a window manager and a notification area and is clicked and typed at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/SonarixTest.h"
#include "e2e/harness/MenuBands.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

// Drives the real program with simulated clicks and keys and judges it by what can be seen from
// outside: shown windows, their frames and properties, files and the exit status. Every test
// starts its own copy through StartProgram, which sets the directory and process members that the
// later helpers read. Where there is a tray host, TrayIcon comes next, because it waits out the
// slow start-up and gives the icon that clicks and menus need. From then on, each action is
// followed by a wait for its visible result before the next one.
class TrayProgram : public SonarixTest {};

TEST_F(TrayProgram, StartsWithNothingButItsTrayIcon) {
  startProgram();
  const WindowId icon = trayIcon();
  EXPECT_TRUE(desktop_->x().info(icon)->viewable);
  // A window shown late at start-up would still break the rule, so the test watches a while.
  EXPECT_FALSE(waitUntil([&] { return !shownWindows().empty(); }, milliseconds(1500)))
      << describeShown();
  desktop_->x().screenshot(desktop_->artifactDir() / "start.png");
}

TEST_F(TrayProgram, LeftClicksShowTheMainWindowAtTheCornerAndHideIt) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();

  x.click(icon, 5, 5, 1);
  const auto window = waitForOneShown();
  ASSERT_TRUE(window) << describeShown();
  EXPECT_EQ(x.name(*window), "Sonarix");
  const auto client = x.info(*window);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->geometry.width, 307);
  EXPECT_EQ(client->geometry.height, 153);
  expectAtTheCorner(*window, "main window");
  // The window stays on top and has a fixed border: the window manager offers
  // no resizing or maximising.
  EXPECT_NE(property(x, *window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  const auto actions = property(x, *window, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
  EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
  x.screenshot(desktop_->artifactDir() / "main-window.png");

  pauseForNextClick();
  x.click(icon, 5, 5, 1);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();

  EXPECT_TRUE(sonarix_->running());
}

TEST_F(TrayProgram, AWindowMovedElsewhereComesBackToTheCornerWhenShownAgain) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  x.click(icon, 5, 5, 1);
  const auto window = waitForOneShown();
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window");
  // The user drags it by its title bar.
  const Rect corner = *x.outerFrame(*window);
  x.drag(corner.left + corner.width / 2, corner.top + 8, 300, 200);
  ASSERT_TRUE(waitUntil([&] { return x.outerFrame(*window)->top < corner.top - 100; }, kShort))
      << "the drag did not move the window: " << *x.outerFrame(*window);
  pauseForNextClick();
  // The program leaves the window where the user put it.
  EXPECT_LT(x.outerFrame(*window)->top, corner.top - 100) << "moved back after the drag";
  x.click(icon, 5, 5, 1);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  pauseForNextClick();
  x.click(icon, 5, 5, 1);
  ASSERT_EQ(waitForOneShown(), window);
  expectAtTheCorner(*window, "main window shown again");
}

TEST_F(TrayProgram, ClosingTheMainWindowOnlyHidesIt) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  x.click(icon, 5, 5, 1);
  const auto window = waitForOneShown();
  ASSERT_TRUE(window) << describeShown();
  x.closeWithAltF4(*window);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  EXPECT_FALSE(sonarix_->waitForExit(milliseconds(1000))) << "closing the window ended the program";
  EXPECT_TRUE(x.info(icon) && x.info(icon)->viewable) << "the tray icon went away";
}

TEST_F(TrayProgram, TrayMenuHasFourCommandsAndTwoSeparatorsInOrder) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  const WindowId menu = openMenu(icon);
  x.screenshot(desktop_->artifactDir() / "menu.png");
  EXPECT_TRUE(shownWindows().empty())
      << "the right click changed the main window: " << describeShown();

  // Down walks the commands, four bands of one height: the first and the third
  // are followed by a separator's gap, and the second touches the third; after
  // the last, Down comes back to the first.
  const auto bands = menuBands(x, menu, 5);
  ASSERT_EQ(bands.size(), 5u);
  const auto gap = [&](std::size_t a, std::size_t b) {
    return bands[b].first - bands[a].second - 1;
  };
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(bands[i].second - bands[i].first, bands[0].second - bands[0].first)
        << "item " << i + 1;
  EXPECT_EQ(gap(1, 2), 0);
  EXPECT_GT(gap(0, 1), 0);
  EXPECT_EQ(gap(2, 3), gap(0, 1));
  EXPECT_EQ(bands[4], bands[0]);
  const auto menuInfo = x.info(menu);
  ASSERT_TRUE(menuInfo);
  EXPECT_GT(menuInfo->geometry.height, bands[3].second) << "the last item lies inside the menu";

  x.key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !x.info(menu) || !x.info(menu)->viewable; }, kShort));
  EXPECT_TRUE(shownWindows().empty()) << describeShown();

  // The first command, "Найти", shows the main window at the corner.
  chooseFromMenu(icon, 1);
  const auto window = waitForOneShown();
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window from the menu");
  EXPECT_TRUE(sonarix_->running());
}

// Describes one of the menu's two dialogs: its command, client size, where
// "Закрыть" is in the client area, and a name for messages.
struct MenuDialog {
  // The number of Down presses for ChooseFromMenu. Down skips separators, so 2 is the command
  // right after the first separator.
  int item;
  int width, height;
  // Both points lie 42 pixels from the right edge and 23 from the bottom (345 - 303 and 275 - 233,
  // 125 - 102 and 220 - 197), so they must change along with the size.
  int closeX, closeY;
  const char* name;
};
const MenuDialog kDialogs[] = {{2, 345, 297, 303, 274, "network settings"},
                               {3, 275, 220, 233, 197, "about"}};

// Each dialog opens twice on one desktop and is closed by Alt+F4, then by its button.
TEST_F(TrayProgram, TheMenusDialogsOpenAtTheCornerAtTheirSizesAndClose) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  for (const auto& d : kDialogs) {
    for (const bool byButton : {false, true}) {
      const std::string name =
          std::string(d.name) + (byButton ? ", closed by its button" : ", closed by Alt+F4");
      SCOPED_TRACE(name);
      chooseFromMenu(icon, d.item);
      const auto dialog = waitForOneShown();
      ASSERT_TRUE(dialog) << describeShown();
      const auto client = x.info(*dialog);
      ASSERT_TRUE(client);
      EXPECT_EQ(client->geometry.width, d.width);
      EXPECT_EQ(client->geometry.height, d.height);
      EXPECT_EQ(x.name(*dialog), "Sonarix");
      expectAtTheCorner(*dialog, d.name);
      if (!byButton)
        x.screenshot(desktop_->artifactDir() / (std::string(d.name) + ".png"), *dialog);
      if (byButton)
        x.click(*dialog, d.closeX, d.closeY, 1);
      else
        x.closeWithAltF4(*dialog);
      EXPECT_TRUE(waitForNoneShown()) << describeShown();
    }
  }
  EXPECT_TRUE(sonarix_->running());
}

TEST_F(TrayProgram, TheMenuStillWorksWhileADialogIsOpen) {
  startProgram();
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  chooseFromMenu(icon, 2);
  const auto dialog = waitForOneShown();
  ASSERT_TRUE(dialog) << describeShown();
  chooseFromMenu(icon, 1);
  std::vector<WindowId> shown;
  ASSERT_TRUE(waitUntil([&] { return (shown = shownWindows()).size() == 2; }, kShort))
      << describeShown();
  const WindowId mainWindow = shown[0] == *dialog ? shown[1] : shown[0];
  EXPECT_EQ(x.info(mainWindow)->geometry.width, 307);
  expectAtTheCorner(mainWindow, "main window over the open dialog");
  x.screenshot(desktop_->artifactDir() / "dialog-and-main-window.png");
  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kShort);
  ASSERT_TRUE(status) << "\"Выход\" while a dialog is open did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

TEST_F(TrayProgram, ExitEndsTheProgramAndRemovesTheResultFile) {
  startProgram();
  const WindowId icon = trayIcon();
  const auto resultFile = appDir_ / "temp.html";
  std::ofstream(resultFile) << "<html><body>an earlier search</body></html>";
  ASSERT_TRUE(std::filesystem::exists(resultFile));

  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kShort);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(resultFile));
  EXPECT_TRUE(std::filesystem::exists(appDir_ / "sonarix")) << "only temp.html goes";
}

TEST_F(TrayProgram, WithoutATrayHostTheWindowShowsAtOnceAndItsCloseEndsTheProgram) {
  VirtualDesktop::Options options;
  options.trayHost = false;
  startProgram(options);
  auto& x = desktop_->x();
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window without a tray");
  x.screenshot(desktop_->artifactDir() / "no-tray.png");
  x.closeWithAltF4(*window);
  const auto status = sonarix_->waitForExit(kShort);
  ASSERT_TRUE(status) << "still running after its only window closed";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
