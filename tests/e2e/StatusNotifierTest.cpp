// The real program on X11 desktops whose notification area hosts
// StatusNotifierItems: LXQt's panel (no XEmbed tray at all) and XFCE's (both),
// each on a session bus, the item driven over the bus as the panel drives it
// and by real clicks on the panel; panels started after the program, restarted,
// and ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/SonarixTest.h"
#include "e2e/harness/SessionBus.h"
#include "e2e/harness/StatusNotifierPanel.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

constexpr milliseconds kBusInterval{100};

class StatusNotifier : public SonarixTest, public ::testing::WithParamInterface<PanelKind> {
 protected:
  void StartBusDesktop() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    auto& desktop = StartDesktop(options);
    bus_ = std::make_unique<SessionBus>((desktop.ArtifactDir() / "dbus.log").string(), std::vector<std::string>{},
                                        PanelBusServices(GetParam()));
  }

  void StartPanel(const std::string& logName = "panel") {
    const auto home = desktop_->ArtifactDir() / "panel-home";
    panel_ = std::make_unique<StatusNotifierPanel>(GetParam(), *bus_, desktop_->ProgramEnvironment(home), home,
                                                   (desktop_->ArtifactDir() / (logName + ".log")).string());
  }

  void StopPanel() {
    panel_->Stop();
    panel_.reset();
  }

  void StartSonarix() {
    SonarixTest::StartSonarix(LeakCheck::AtExit, [&](Environment environment) { return bus_->With(environment); });
  }

  std::string WaitForItem() {
    std::vector<std::string> items;
    WaitUntil([&] { return !(items = bus_->RegisteredItems()).empty(); }, kStart, kBusInterval);
    if (items.size() != 1) throw std::runtime_error("not one StatusNotifierItem registered: " + std::to_string(items.size()));
    return items.front();
  }

  // The panel's bar; the item's button sits first in it, a square of the bar's height.
  WindowId Bar() {
    const auto bar = panel_->WaitForBar(desktop_->X(), kShort);
    if (!bar) throw std::runtime_error("no window of " + PanelName(GetParam()));
    return *bar;
  }

  // A real click on the item's button.
  void ClickItem(int button) {
    auto& x = desktop_->X();
    const WindowId bar = Bar();
    const auto info = x.Info(bar);
    if (!info) throw std::runtime_error("the panel's bar went");
    x.Click(bar, info->geometry.height / 2, info->geometry.height / 2, button);
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<StatusNotifierPanel> panel_;
};

TEST_P(StatusNotifier, TheItemTogglesTheWindowOffersEverySizeAndItsMenuWorks) {
  StartBusDesktop();
  StartPanel();
  StartSonarix();
  const std::string item = WaitForItem();
  EXPECT_FALSE(WaitUntil([&] { return !ShownWindows().empty(); }, milliseconds(1000))) << DescribeShown();

  // Sharp at the panel's size, whatever it is: 16 to 64 pixels.
  const std::vector<int> sizes = bus_->IconPixmapSizes(item);
  for (const int size : {16, 22, 24, 32, 48, 64})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;

  // A left click on the panel's button is Activate.
  ASSERT_TRUE(bus_->Activate(item));
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window shown by Activate");
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "activated.png");
  ASSERT_TRUE(bus_->Activate(item));
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();

  // And a real click on the panel's button.
  ClickItem(1);
  EXPECT_EQ(WaitForOneShown(kStart), window) << "a click on the panel's button showed no window";
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "clicked.png");
  PauseForNextClick();
  ClickItem(1);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();

  const auto menu = bus_->MenuItems(item);
  std::vector<std::string> labels;
  for (const auto& entry : menu) labels.push_back(entry.second);
  EXPECT_EQ(labels, (std::vector<std::string>{"Найти", "", "Настройка сети", "О программе", "", "Выход"}));
  ASSERT_EQ(menu.size(), 6u);
  ASSERT_TRUE(bus_->ClickMenuItem(item, menu[0].first));
  EXPECT_EQ(WaitForOneShown(kStart), window) << DescribeShown();
  ASSERT_TRUE(bus_->ClickMenuItem(item, menu[5].first));
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

TEST_P(StatusNotifier, APanelStartedAfterTheProgramIsAdoptedAndSoIsItsRestart) {
  StartBusDesktop();
  StartSonarix();
  // No notification area yet: the window is the program.
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  std::this_thread::sleep_for(milliseconds(1500));
  StartPanel();
  const std::string item = WaitForItem();
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "adopted.png");

  // From now on closing the window only hides it, as with a tray from the start.
  EXPECT_TRUE(WaitForOneShown()) << "the window shown at start stays";
  desktop_->X().CloseWithAltF4(*window);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_TRUE(sonarix_->Running());
  ASSERT_TRUE(bus_->Activate(item));
  EXPECT_EQ(WaitForOneShown(kStart), window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window shown from the adopted tray");

  // The panel restarts: the item is there again and still answers.
  StopPanel();
  ASSERT_TRUE(WaitUntil([&] { return bus_->RegisteredItems().empty(); }, kShort, kBusInterval));
  StartPanel("panel-again");
  const std::string again = WaitForItem();
  ASSERT_TRUE(bus_->Activate(again));
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_TRUE(sonarix_->Running());
}

// The panel's own menu, opened by a real right click, drawn by the panel from
// the item's menu on the bus: its last entry, "Выход", ends the program.
TEST_P(StatusNotifier, ARealRightClickOpensThePanelsMenuAndItsExitEndsTheProgram) {
  StartBusDesktop();
  StartPanel();
  StartSonarix();
  WaitForItem();
  auto& x = desktop_->X();
  const auto before = x.MappedTopLevels();
  ClickItem(3);
  std::optional<WindowId> menu;
  WaitUntil(
      [&] {
        for (const WindowId w : x.MappedTopLevels())
          if (const auto info = x.Info(w);
              info && info->overrideRedirect && std::find(before.begin(), before.end(), w) == before.end())
            menu = w;
        return menu.has_value();
      },
      kStart);
  ASSERT_TRUE(menu) << "no menu after a right click on the item's button";
  x.Screenshot(desktop_->ArtifactDir() / "menu.png");
  // Up from no highlighted entry is the last one.
  x.Key("Up");
  x.Key("Return");
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" in the panel's menu did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// A panel that ends leaves the program as it is with no notification area at
// start: the window is shown and is the program. Once the panel is back its
// item is there again, and closing the window only hides it.
TEST_P(StatusNotifier, APanelThatEndsLeavesTheWindowAsTheProgramUntilItIsBack) {
  StartBusDesktop();
  StartPanel();
  StartSonarix();
  WaitForItem();
  EXPECT_FALSE(WaitUntil([&] { return !ShownWindows().empty(); }, milliseconds(1000))) << DescribeShown();

  StopPanel();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << "no window once the panel ended: " << DescribeShown();
  ExpectAtTheCorner(*window, "main window once the panel ended");
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "panel-gone.png");

  StartPanel("panel-again");
  WaitForItem();
  // Drawn again in the panel: a real click on its button hides the window.
  ClickItem(1);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "panel-back.png");
  PauseForNextClick();
  ClickItem(1);
  ASSERT_EQ(WaitForOneShown(kStart), window) << DescribeShown();
  desktop_->X().CloseWithAltF4(*window);
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_TRUE(sonarix_->Running()) << "closing the window ended the program with a panel there";

  // Gone once more: closing the window shown then is "Выход".
  StopPanel();
  ASSERT_EQ(WaitForOneShown(kStart), window) << DescribeShown();
  desktop_->X().CloseWithAltF4(*window);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window and no panel";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Panels, StatusNotifier, ::testing::Values(PanelKind::Lxqt, PanelKind::Xfce),
                         [](const ::testing::TestParamInfo<PanelKind>& info) {
                           return info.param == PanelKind::Xfce ? std::string("Xfce") : std::string("Lxqt");
                         });

}  // namespace
}  // namespace sonarix::e2e
