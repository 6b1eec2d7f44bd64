#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SearchServer.h"
#include "e2e/SonarixTest.h"
#include "e2e/harness/Image.h"
#include "e2e/harness/MapEvents.h"
#include "e2e/harness/PrivateNetwork.h"
#include "e2e/harness/SmallFileSystem.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

/// Places the main window's controls by the window's fixed layout (client pixels).
struct MainControl {
  int x = 0;
  int y = 0;
};
inline constexpr MainControl kQueryBox{150, 20};
inline constexpr MainControl kForNameButton{25, 68};
inline constexpr MainControl kForWordsButton{25, 86};
inline constexpr MainControl kForSingerButton{25, 104};
inline constexpr MainControl kWhereMp3Button{155, 68};
inline constexpr MainControl kWhereChordsButton{155, 104};

inline const std::string kResultsTitle = "Sonarix - Результаты поиска";

/// Returns the port of the build's search service address ("host:port"; 80 without one).
inline int searchServerPort() {
  const auto colon = kSearchServerHost.rfind(':');
  return colon == std::string_view::npos
             ? 80
             : std::stoi(std::string(kSearchServerHost.substr(colon + 1)));
}

/// Tells whether a picture of the results window shows a drawn page: mostly its
/// light ground, with dark letters on it (a window not yet drawn is black).
inline bool pageDrawn(const Image& picture) {
  long light = 0, dark = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const auto p = picture.at(x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) ++light;
      if (p.r < 110 && p.g < 110 && p.b < 110) ++dark;
    }
  const long area = long(picture.width()) * picture.height();
  return light > area * 3 / 4 && dark > 500 && dark < area / 10;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// Tests the real program with its appDir and home prepared first, and may
/// start it more than once over them, as a user does from one day to the next.
class SearchSessionTest : public SonarixTest {
 protected:
  // Prepares the desktop, the appDir holding a copy of the program, and the
  // home directory; nothing of the program runs yet.
  void prepareDesktop(VirtualDesktop::Options options = {}) {
    auto& desktop = startDesktop(options);
    appDir_ = desktop.artifactDir() / "app";
    copyProgramInto(appDir_);
    home_ = desktop.artifactDir() / "home";
    std::filesystem::create_directories(home_);
  }

  // Starts the program in the prepared appDir and home, and waits for its tray
  // icon; a run that shows a page goes without the leak check at exit.
  WindowId launch(const std::string& logName = "sonarix", LeakCheck leaks = LeakCheck::AtExit,
                  const std::function<Environment(Environment)>& adjust = nullptr) {
    Environment environment = desktop_->programEnvironment(home_, leaks);
    if (adjust) environment = adjust(std::move(environment));
    sonarix_ = desktop_->start({(appDir_ / "sonarix").string()}, environment, logName, host_);
    mainWindow_.reset();
    return trayIcon();
  }

  std::filesystem::path configFile() const {
    return home_ / ".config" / "Quillon" / "Sonarix.conf";
  }
  std::filesystem::path resultFile() const { return appDir_ / "temp.html"; }

  // Shows the main window from the tray icon and gives it the focus.
  WindowId showMainWindow(WindowId icon) {
    pauseForNextClick();
    desktop_->x().click(icon, 5, 5, 1);
    return takeShownMainWindow();
  }

  // Gives the focus to the main window that a click has just brought up.
  WindowId takeShownMainWindow() {
    auto& x = desktop_->x();
    std::optional<WindowId> window;
    waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (x.name(w) == "Sonarix") window = w;
          return window.has_value();
        },
        kStart);
    if (!window)
      throw std::runtime_error("no main window after a click on the tray icon: " + describeShown());
    x.activate(*window);
    mainWindow_ = *window;
    return *window;
  }

  void clickOn(const MainControl& control) {
    desktop_->x().click(*mainWindow_, control.x, control.y, 1);
  }

  // Returns the results window when it is shown, its title checked.
  std::optional<WindowId> shownResultsWindow() {
    for (const WindowId w : shownWindows())
      if (desktop_->x().name(w) == kResultsTitle) return w;
    return std::nullopt;
  }

  // Types query into the query box of the main window shown and presses Enter.
  void typeSearch(const std::string& query = "Калинка") {
    clickOn(kQueryBox);
    desktop_->x().type(query);
    desktop_->x().key("Return");
  }

  // Searches from the main window shown by a click on the tray icon and waits
  // for the results window.
  void searchAndWaitForResults(WindowId icon) {
    showMainWindow(icon);
    typeSearch();
    ASSERT_TRUE(waitUntil([&] { return shownResultsWindow().has_value(); }, kStart))
        << describeShown();
  }

  // Waits for the frame of the results window to be mapped, by the X server's
  // map events; returns the time the map arrived, or nothing (with what was
  // seen on the standard error).
  std::optional<std::chrono::steady_clock::time_point> waitForResultsMapped(MapEvents& maps,
                                                                            milliseconds timeout) {
    auto& x = desktop_->x();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<MapEvents::Mapped> seen;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto mapped = maps.next(std::max(left, milliseconds(0)));
      if (mapped) seen.push_back(*mapped);
      if (const auto results = shownResultsWindow()) {
        const auto ancestors = x.ancestors(*results);
        const WindowId top = ancestors.empty() ? *results : ancestors.back();
        for (const auto& m : seen)
          if (m.window == top) return m.at;
        if (!mapped) {
          std::cerr << "the results window " << hex(*results) << " is shown in " << hex(top)
                    << ", but no map of it came; maps seen:";
          for (const auto& m : seen) std::cerr << ' ' << hex(m.window);
          std::cerr << '\n';
        }
      }
      if (!mapped) return std::nullopt;
    }
  }

  std::optional<WindowId> mainWindow_;
};

/// Runs a suite's searches in a network of its own, where a server listens at
/// the service's fixed address whatever runs on the machine, and in a mount
/// namespace of its own, where small or read-only file systems go over the
/// test's folders. Both are entered before any thread exists; where the system
/// does not allow one, the tests that need it are left out.
class PrivateSearchSessionTest : public SearchSessionTest {
 protected:
  static void SetUpTestSuite() {
    privateNetwork_ = enterPrivateNetwork();
    privateMounts_ = enterPrivateMounts();
  }
  static inline bool privateNetwork_ = false;
  static inline bool privateMounts_ = false;
};

}  // namespace sonarix::e2e
