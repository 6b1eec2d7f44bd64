#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness/Image.h"
#include "e2e/harness/MapEvents.h"
#include "e2e/harness/Wait.h"
#include "e2e/SonarixTest.h"

namespace sonarix::e2e {

/// The main window's controls, by the window's fixed layout (client pixels).
struct MainControl {
  int x = 0;
  int y = 0;
};
inline constexpr MainControl QueryBox{150, 20};
inline constexpr MainControl ForNameButton{25, 68};
inline constexpr MainControl ForWordsButton{25, 86};
inline constexpr MainControl ForSingerButton{25, 104};
inline constexpr MainControl WhereMp3Button{155, 68};
inline constexpr MainControl WhereChordsButton{155, 104};

inline const std::string ResultsTitle = "Sonarix - Результаты поиска";

/// Whether a picture of the results window shows a drawn page: mostly its
/// light ground, with dark letters on it (a window not yet drawn is black).
inline bool PageDrawn(const Image& picture) {
  long light = 0, dark = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const auto p = picture.At(x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) ++light;
      if (p.r < 110 && p.g < 110 && p.b < 110) ++dark;
    }
  const long area = long(picture.Width()) * picture.Height();
  return light > area * 3 / 4 && dark > 500 && dark < area / 10;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// A test of the real program that prepares its appDir and home first and may
/// start it more than once over them, as a user does from one day to the next.
class SearchSessionTest : public SonarixTest {
 protected:
  // The desktop, the appDir holding a copy of the program, and the home
  // directory; nothing of the program runs yet.
  void PrepareDesktop(VirtualDesktop::Options options = {}) {
    auto& desktop = StartDesktop(options);
    appDir_ = desktop.ArtifactDir() / "app";
    CopyProgramInto(appDir_);
    home_ = desktop.ArtifactDir() / "home";
    std::filesystem::create_directories(home_);
  }

  // Starts the program in the prepared appDir and home, and waits for its tray
  // icon; a run that shows a page goes without the leak check at exit.
  WindowId Launch(const std::string& logName = "sonarix", LeakCheck leaks = LeakCheck::AtExit) {
    const Environment environment = desktop_->ProgramEnvironment(home_, leaks);
    sonarix_ = desktop_->Start({(appDir_ / "sonarix").string()}, environment, logName);
    mainWindow_.reset();
    return TrayIcon();
  }

  std::filesystem::path ConfigFile() const { return home_ / ".config" / "Quillon" / "Sonarix.conf"; }
  std::filesystem::path ResultFile() const { return appDir_ / "temp.html"; }

  // The main window shown from the tray icon and given the focus.
  WindowId ShowMainWindow(WindowId icon) {
    PauseForNextClick();
    desktop_->X().Click(icon, 5, 5, 1);
    return TakeShownMainWindow();
  }

  // The main window that a click has just brought up, given the focus.
  WindowId TakeShownMainWindow() {
    auto& x = desktop_->X();
    std::optional<WindowId> window;
    WaitUntil(
        [&] {
          for (const WindowId w : ShownWindows())
            if (x.Name(w) == "Sonarix") window = w;
          return window.has_value();
        },
        kStart);
    if (!window) throw std::runtime_error("no main window after a click on the tray icon: " + DescribeShown());
    x.Activate(*window);
    mainWindow_ = *window;
    return *window;
  }

  void ClickOn(const MainControl& control) {
    desktop_->X().Click(*mainWindow_, control.x, control.y, 1);
  }

  // The results window when it is shown, its title checked.
  std::optional<WindowId> ShownResultsWindow() {
    for (const WindowId w : ShownWindows())
      if (desktop_->X().Name(w) == ResultsTitle) return w;
    return std::nullopt;
  }

  // Waits for the frame of the results window to be mapped, by the X
  // server's map events; the time the map arrived, or empty (with what was
  // seen on the standard error).
  std::optional<std::chrono::steady_clock::time_point> WaitForResultsMapped(MapEvents& maps,
                                                                            milliseconds timeout) {
    auto& x = desktop_->X();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<MapEvents::Mapped> seen;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto mapped = maps.Next(std::max(left, milliseconds(0)));
      if (mapped) seen.push_back(*mapped);
      if (const auto results = ShownResultsWindow()) {
        const auto ancestors = x.Ancestors(*results);
        const WindowId top = ancestors.empty() ? *results : ancestors.back();
        for (const auto& m : seen)
          if (m.window == top) return m.at;
        if (!mapped) {
          std::cerr << "the results window " << Hex(*results) << " is shown in " << Hex(top)
                    << ", but no map of it came; maps seen:";
          for (const auto& m : seen) std::cerr << ' ' << Hex(m.window);
          std::cerr << '\n';
        }
      }
      if (!mapped) return std::nullopt;
    }
  }

  std::optional<WindowId> mainWindow_;
};

}  // namespace sonarix::e2e
