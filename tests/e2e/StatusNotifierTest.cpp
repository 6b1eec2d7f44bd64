// The real program on an X11 desktop whose notification area speaks only
// StatusNotifierItem (LXQt's panel on a session bus), driven over the bus as
// the panel drives it, and with the panel started after the program.
#include <gtest/gtest.h>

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

class StatusNotifier : public SonarixTest {
 protected:
  void StartBusDesktop() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    auto& desktop = StartDesktop(options);
    bus_ = std::make_unique<SessionBus>((desktop.ArtifactDir() / "dbus.log").string());
  }

  void StartPanel(const std::string& logName = "panel") {
    const auto home = desktop_->ArtifactDir() / "panel-home";
    panel_ = std::make_unique<StatusNotifierPanel>(*bus_, desktop_->ProgramEnvironment(home), home,
                                                   (desktop_->ArtifactDir() / (logName + ".log")).string());
  }

  void StartSonarix() {
    appDir_ = desktop_->ArtifactDir() / "app";
    const auto program = CopyProgramInto(appDir_);
    home_ = desktop_->ArtifactDir() / "home";
    sonarix_ = desktop_->Start({program.string()}, bus_->With(desktop_->ProgramEnvironment(home_)), "sonarix");
  }

  std::string WaitForItem() {
    std::vector<std::string> items;
    WaitUntil([&] { return !(items = bus_->RegisteredItems()).empty(); }, kStart, kBusInterval);
    if (items.size() != 1) throw std::runtime_error("not one StatusNotifierItem registered: " + std::to_string(items.size()));
    return items.front();
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<StatusNotifierPanel> panel_;
};

TEST_F(StatusNotifier, TheItemTogglesTheWindowOffersEverySizeAndItsMenuWorks) {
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

  // And a real click on the panel's button: the item sits first in the panel.
  auto& x = desktop_->X();
  const auto panel = x.WaitForWindow({"--onlyvisible", "--classname", "lxqt-panel"}, kShort);
  ASSERT_TRUE(panel) << "no lxqt-panel window";
  const auto bar = x.Info(*panel);
  ASSERT_TRUE(bar);
  x.Click(*panel, bar->geometry.height / 2, bar->geometry.height / 2, 1);
  EXPECT_EQ(WaitForOneShown(kStart), window) << "a click on the panel's button showed no window";
  x.Screenshot(desktop_->ArtifactDir() / "clicked.png");
  PauseForNextClick();
  x.Click(*panel, bar->geometry.height / 2, bar->geometry.height / 2, 1);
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

TEST_F(StatusNotifier, APanelStartedAfterTheProgramIsAdoptedAndSoIsItsRestart) {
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
  panel_->Stop();
  panel_.reset();
  ASSERT_TRUE(WaitUntil([&] { return bus_->RegisteredItems().empty(); }, kShort, kBusInterval));
  StartPanel("panel-again");
  const std::string again = WaitForItem();
  ASSERT_TRUE(bus_->Activate(again));
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_TRUE(sonarix_->Running());
}

}  // namespace
}  // namespace sonarix::e2e
