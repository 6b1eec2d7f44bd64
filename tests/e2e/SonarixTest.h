#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/types.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/DesktopTest.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

using std::chrono::milliseconds;

constexpr milliseconds kShort{5000};
// Start-up of a sanitizer build with the browser engine loaded takes a while.
constexpr milliseconds kStart{20000};

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Where the main window and the dialogs go: 10 pixels in from the right edge
// of the desktop, 40 up from the bottom, by the outer size.
inline Rect AtTheCorner(const Rect& outer) {
  return {kScreenWidth - outer.width - 10, kScreenHeight - outer.height - 40, outer.width, outer.height};
}

// The program under test; SONARIX_E2E_PROGRAM in the environment names another build.
inline std::string ProgramPath() {
  const char* path = std::getenv("SONARIX_E2E_PROGRAM");
  return path != nullptr && *path != '\0' ? path : SONARIX_E2E_PROGRAM;
}

/// Copies the program, with the browser and fetch programs built beside it, into dir.
inline std::filesystem::path CopyProgramInto(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = ProgramPath();
  const auto program = dir / "sonarix";
  std::filesystem::copy_file(source, program, std::filesystem::copy_options::overwrite_existing);
  for (const char* helper : {SONARIX_E2E_BROWSER_PROGRAM, SONARIX_E2E_FETCH_PROGRAM}) {
    const auto built = source.parent_path() / helper;
    if (std::filesystem::exists(built))
      std::filesystem::copy_file(built, dir / helper, std::filesystem::copy_options::overwrite_existing);
  }
  return program;
}

/// The text of /proc/<pid>/stat for the folder `process`; empty when the
/// process went away meanwhile (reading then fails).
inline std::string ProcStat(const std::filesystem::path& process) {
  try {
    std::ifstream stat(process / "stat");
    return std::string((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

/// The processes the program runs under the name `child` (its children of that name).
inline std::vector<pid_t> ChildrenNamed(pid_t program, std::string_view child) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = ProcStat(entry.path());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = -1;
    rest >> state >> parent;
    if (parent == program && text.substr(open + 1, close - open - 1) == child && state != 'Z')
      found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

/// The browser processes the program runs (its children named sonarix-browser).
inline std::vector<pid_t> BrowserProcessesOf(pid_t program) { return ChildrenNamed(program, "sonarix-browser"); }

/// The fetch processes the program runs (its children named sonarix-fetch).
inline std::vector<pid_t> FetchProcessesOf(pid_t program) { return ChildrenNamed(program, "sonarix-fetch"); }

/// The processes below `pid` (its children, theirs, and so on).
inline std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = ProcStat(entry.path());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = -1;
    rest >> state >> parent;
    parents.emplace_back(pid_t(std::stol(name)), pid_t(parent));
  }
  std::vector<pid_t> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [process, parent] : parents)
      if (parent == found[i]) found.push_back(process);
  found.erase(found.begin());
  return found;
}

/// The proportional set size of process pid in KiB (0 when it is gone).
inline long PssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

/// The resident set size of process pid in KiB (0 when it is gone): every page
/// it has in memory, shared or not, so that unlike PSS it does not move with
/// what else runs.
inline long RssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

/// The proportional set size of pid and every process below it, in KiB.
inline long TreePssKiB(pid_t pid) {
  long total = PssKiB(pid);
  for (const pid_t child : DescendantsOf(pid)) total += PssKiB(child);
  return total;
}

/// The text xprop prints for one property of a window.
inline std::string Property(XDriver& x, WindowId window, const std::string& name) {
  return x.TryRun({"xprop", "-id", Hex(window), name}).value_or("");
}

/// A test of the real program: copied into a directory of its own (its
/// appDir) and started there on a virtual desktop.
class SonarixTest : public DesktopTest {
 protected:
  using LeakCheck = VirtualDesktop::LeakCheck;

  // Starts a desktop and the program on it; a run that shows a page goes
  // without the leak check at exit.
  void StartProgram(VirtualDesktop::Options options = {}, LeakCheck leaks = LeakCheck::AtExit) {
    StartDesktop(options);
    StartSonarix(leaks);
  }

  // Copies the program into a directory of its own, its appDir, and starts it
  // there on the desktop started, in the environment `adjust` makes of the
  // desktop's (a session bus added, say).
  void StartSonarix(LeakCheck leaks = LeakCheck::AtExit,
                    const std::function<Environment(Environment)>& adjust = nullptr) {
    appDir_ = desktop_->ArtifactDir() / "app";
    const auto program = CopyProgramInto(appDir_);
    home_ = desktop_->ArtifactDir() / "home";
    Environment environment = desktop_->ProgramEnvironment(home_, leaks);
    if (adjust) environment = adjust(std::move(environment));
    sonarix_ = desktop_->Start({program.string()}, environment, "sonarix");
  }

  // Starts the program once more, in the same directory and with the same
  // settings, once the earlier run has ended.
  void StartAgain(LeakCheck leaks = LeakCheck::AtExit) {
    ASSERT_FALSE(sonarix_->Running()) << "the earlier run still runs";
    sonarix_ = desktop_->Start({(appDir_ / "sonarix").string()}, desktop_->ProgramEnvironment(home_, leaks),
                               "sonarix-again");
  }

  WindowId TrayIcon() {
    const auto icon = desktop_->WaitForTrayIcon(sonarix_->Pid(), kStart);
    if (!icon) throw std::runtime_error("no tray icon of Sonarix docked into the tray host");
    return *icon;
  }

  // The program's windows that are shown (its browser process's too), the tray
  // icon and open menus not counted.
  std::vector<WindowId> ShownWindows() {
    auto& x = desktop_->X();
    auto windows = x.ViewableWindowsOutside(sonarix_->Pid(), desktop_->TrayHostWindow());
    for (const pid_t browser : BrowserProcessesOf(sonarix_->Pid())) {
      const auto more = x.ViewableWindowsOutside(browser, desktop_->TrayHostWindow());
      windows.insert(windows.end(), more.begin(), more.end());
    }
    std::erase_if(windows, [&](WindowId w) {
      const auto info = x.Info(w);
      return !info || info->overrideRedirect;
    });
    return windows;
  }

  std::string DescribeShown() {
    std::string text;
    for (const WindowId w : ShownWindows()) text += desktop_->X().Describe(w) + '\n';
    return text.empty() ? "none" : text;
  }

  std::optional<WindowId> WaitForOneShown(milliseconds timeout = kShort) {
    std::optional<WindowId> shown;
    WaitUntil(
        [&] {
          const auto windows = ShownWindows();
          if (windows.size() == 1) shown = windows.front();
          return shown.has_value();
        },
        timeout);
    return shown;
  }

  bool WaitForNoneShown() {
    return WaitUntil([&] { return ShownWindows().empty(); }, kShort);
  }

  // Two clicks closer together than the double-click interval (Qt's default
  // is 400 ms) make a double click.
  static void PauseForNextClick() { std::this_thread::sleep_for(milliseconds(600)); }

  // Opens the tray menu with a right click and takes the pointer off it, so
  // that no item is highlighted.
  WindowId OpenMenu(WindowId icon) {
    auto& x = desktop_->X();
    x.Click(icon, 5, 5, 3);
    std::optional<WindowId> menu;
    WaitUntil(
        [&] {
          for (const WindowId w : x.WindowsOf(sonarix_->Pid(), true))
            if (const auto info = x.Info(w); info && info->overrideRedirect && w != icon) menu = w;
          return menu.has_value();
        },
        kStart);
    if (!menu) throw std::runtime_error("no menu after a right click on the tray icon");
    x.MoveTo(0, 10, 10);
    return *menu;
  }

  void ChooseFromMenu(WindowId icon, int item) {
    OpenMenu(icon);
    for (int i = 0; i < item; ++i) desktop_->X().Key("Down");
    desktop_->X().Key("Return");
  }

  // The window manager frames a window after it is mapped, and the program
  // may place it once more by the frame it then learns of: the frame is
  // given a moment to settle at the corner.
  void ExpectAtTheCorner(WindowId window, const char* what) {
    std::optional<Rect> outer;
    WaitUntil(
        [&] {
          outer = desktop_->X().OuterFrame(window);
          return outer && *outer == AtTheCorner(*outer);
        },
        kShort);
    ASSERT_TRUE(outer) << what;
    EXPECT_EQ(*outer, AtTheCorner(*outer)) << what << "\nclient " << desktop_->X().Describe(window) << '\n'
                                           << Property(desktop_->X(), window, "WM_NORMAL_HINTS")
                                           << Property(desktop_->X(), window, "_NET_FRAME_EXTENTS");
  }

  std::filesystem::path appDir_;
  std::filesystem::path home_;
  std::unique_ptr<ChildProcess> sonarix_;
};


}  // namespace sonarix::e2e
