// These tests run the real program on X11 desktops whose notification area
// hosts StatusNotifierItems: LXQt's panel (no XEmbed tray at all) and XFCE's
// (both), each on a session bus, the item driven over the bus as the panel
// drives it and by real clicks on the panel; panels started after the program,
// restarted, and ended.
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
  void startBusDesktop() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    auto& desktop = startDesktop(options);
    bus_ = std::make_unique<SessionBus>((desktop.artifactDir() / "dbus.log").string(),
                                        std::vector<std::string>{}, panelBusServices(GetParam()));
  }

  void startPanel(const std::string& logName = "panel") {
    const auto home = desktop_->artifactDir() / "panel-home";
    panel_ = std::make_unique<StatusNotifierPanel>(
        GetParam(), *bus_, desktop_->programEnvironment(home), home,
        (desktop_->artifactDir() / (logName + ".log")).string());
  }

  void stopPanel() {
    panel_->stop();
    panel_.reset();
  }

  void startSonarixOnBus() {
    SonarixTest::startSonarix(LeakCheck::AtExit,
                              [&](Environment environment) { return bus_->with(environment); });
  }

  std::string waitForItem() {
    std::vector<std::string> items;
    waitUntil([&] { return !(items = bus_->registeredItems()).empty(); }, kStart, kBusInterval);
    if (items.size() != 1)
      throw std::runtime_error("not one StatusNotifierItem registered: " +
                               std::to_string(items.size()));
    return items.front();
  }

  // Returns the panel's bar; the item's button sits first in it, a square of the bar's height.
  WindowId panelBar() {
    const auto bar = panel_->waitForBar(desktop_->x(), kShort);
    if (!bar) throw std::runtime_error("no window of " + panelName(GetParam()));
    return *bar;
  }

  // Clicks the item's button for real.
  void clickItem(int button) {
    auto& x = desktop_->x();
    const WindowId bar = panelBar();
    const auto info = x.info(bar);
    if (!info) throw std::runtime_error("the panel's bar went");
    x.click(bar, info->geometry.height / 2, info->geometry.height / 2, button);
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<StatusNotifierPanel> panel_;
};

TEST_P(StatusNotifier, TheItemTogglesTheWindowOffersEverySizeAndItsMenuWorks) {
  startBusDesktop();
  startPanel();
  startSonarixOnBus();
  const std::string item = waitForItem();
  EXPECT_FALSE(waitUntil([&] { return !shownWindows().empty(); }, milliseconds(1000)))
      << describeShown();

  // The icon is sharp at the panel's size, whatever it is: 16 to 64 pixels.
  const std::vector<int> sizes = bus_->iconPixmapSizes(item);
  for (const int size : {16, 22, 24, 32, 48, 64})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;

  // A left click on the panel's button calls Activate.
  ASSERT_TRUE(bus_->activate(item));
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window shown by Activate");
  desktop_->x().screenshot(desktop_->artifactDir() / "activated.png");
  ASSERT_TRUE(bus_->activate(item));
  EXPECT_TRUE(waitForNoneShown()) << describeShown();

  // A real click on the panel's button does the same.
  clickItem(1);
  EXPECT_EQ(waitForOneShown(kStart), window) << "a click on the panel's button showed no window";
  desktop_->x().screenshot(desktop_->artifactDir() / "clicked.png");
  pauseForNextClick();
  clickItem(1);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();

  const auto menu = bus_->menuItems(item);
  std::vector<std::string> labels;
  for (const auto& entry : menu) labels.push_back(entry.second);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Найти", "", "Настройка сети", "О программе", "", "Выход"}));
  ASSERT_EQ(menu.size(), 6u);
  ASSERT_TRUE(bus_->clickMenuItem(item, menu[0].first));
  EXPECT_EQ(waitForOneShown(kStart), window) << describeShown();
  ASSERT_TRUE(bus_->clickMenuItem(item, menu[5].first));
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

TEST_P(StatusNotifier, APanelStartedAfterTheProgramIsAdoptedAndSoIsItsRestart) {
  startBusDesktop();
  startSonarixOnBus();
  // With no notification area yet, the window is the program.
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  std::this_thread::sleep_for(milliseconds(1500));
  startPanel();
  const std::string item = waitForItem();
  desktop_->x().screenshot(desktop_->artifactDir() / "adopted.png");

  // From now on closing the window only hides it, as with a tray from the start.
  EXPECT_TRUE(waitForOneShown()) << "the window shown at start stays";
  desktop_->x().closeWithAltF4(*window);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  EXPECT_TRUE(sonarix_->running());
  ASSERT_TRUE(bus_->activate(item));
  EXPECT_EQ(waitForOneShown(kStart), window) << describeShown();
  expectAtTheCorner(*window, "main window shown from the adopted tray");

  // When the panel restarts, the item is there again and still answers.
  stopPanel();
  ASSERT_TRUE(waitUntil([&] { return bus_->registeredItems().empty(); }, kShort, kBusInterval));
  startPanel("panel-again");
  const std::string again = waitForItem();
  ASSERT_TRUE(bus_->activate(again));
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  EXPECT_TRUE(sonarix_->running());
}

// A real right click opens the panel's own menu, which the panel draws from the
// item's menu on the bus: its last entry, "Выход", ends the program.
TEST_P(StatusNotifier, ARealRightClickOpensThePanelsMenuAndItsExitEndsTheProgram) {
  startBusDesktop();
  startPanel();
  startSonarixOnBus();
  waitForItem();
  auto& x = desktop_->x();
  const auto before = x.mappedTopLevels();
  clickItem(3);
  std::optional<WindowId> menu;
  waitUntil(
      [&] {
        for (const WindowId w : x.mappedTopLevels())
          if (const auto info = x.info(w);
              info && info->overrideRedirect &&
              std::find(before.begin(), before.end(), w) == before.end())
            menu = w;
        return menu.has_value();
      },
      kStart);
  ASSERT_TRUE(menu) << "no menu after a right click on the item's button";
  x.screenshot(desktop_->artifactDir() / "menu.png");
  // Up from no highlighted entry reaches the last one.
  x.key("Up");
  x.key("Return");
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "\"Выход\" in the panel's menu did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// A panel that ends leaves the program as it is with no notification area at
// start: the window is shown and is the program. Once the panel is back its
// item is there again, and closing the window only hides it.
TEST_P(StatusNotifier, APanelThatEndsLeavesTheWindowAsTheProgramUntilItIsBack) {
  startBusDesktop();
  startPanel();
  startSonarixOnBus();
  waitForItem();
  EXPECT_FALSE(waitUntil([&] { return !shownWindows().empty(); }, milliseconds(1000)))
      << describeShown();

  stopPanel();
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << "no window once the panel ended: " << describeShown();
  expectAtTheCorner(*window, "main window once the panel ended");
  desktop_->x().screenshot(desktop_->artifactDir() / "panel-gone.png");

  startPanel("panel-again");
  waitForItem();
  // With the item drawn again in the panel, a real click on its button hides the window.
  clickItem(1);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  desktop_->x().screenshot(desktop_->artifactDir() / "panel-back.png");
  pauseForNextClick();
  clickItem(1);
  ASSERT_EQ(waitForOneShown(kStart), window) << describeShown();
  desktop_->x().closeWithAltF4(*window);
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  EXPECT_TRUE(sonarix_->running()) << "closing the window ended the program with a panel there";

  // With the panel gone once more, closing the window shown then is "Выход".
  stopPanel();
  ASSERT_EQ(waitForOneShown(kStart), window) << describeShown();
  desktop_->x().closeWithAltF4(*window);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window and no panel";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Panels, StatusNotifier,
                         ::testing::Values(PanelKind::Lxqt, PanelKind::Xfce),
                         [](const ::testing::TestParamInfo<PanelKind>& info) {
                           return info.param == PanelKind::Xfce ? std::string("Xfce")
                                                                : std::string("Lxqt");
                         });

}  // namespace
}  // namespace sonarix::e2e
