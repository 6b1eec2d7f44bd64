#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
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
// The start-up of a sanitizer build with the browser engine loaded takes a while.
constexpr milliseconds kStart{20000};

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Returns where the main window and the dialogs go: 10 pixels in from the right
// edge of the desktop, 40 up from the bottom, by the outer size.
inline Rect atTheCorner(const Rect& outer) {
  return {kScreenWidth - outer.width - 10, kScreenHeight - outer.height - 40, outer.width,
          outer.height};
}

// Returns the program under test; SONARIX_E2E_PROGRAM in the environment names another build.
inline std::string programPath() {
  const char* path = std::getenv("SONARIX_E2E_PROGRAM");
  return path != nullptr && *path != '\0' ? path : SONARIX_E2E_PROGRAM;
}

/// Copies the program, with the browser and fetch programs built beside it, into dir.
inline std::filesystem::path copyProgramInto(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = programPath();
  const auto program = dir / "sonarix";
  std::filesystem::copy_file(source, program, std::filesystem::copy_options::overwrite_existing);
  for (const char* helper : {SONARIX_E2E_BROWSER_PROGRAM, SONARIX_E2E_FETCH_PROGRAM}) {
    const auto built = source.parent_path() / helper;
    if (std::filesystem::exists(built))
      std::filesystem::copy_file(built, dir / helper,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  return program;
}

/// Reads /proc/<pid>/stat for the folder `process`; the text is empty when the
/// process went away meanwhile (reading then fails).
inline std::string procStat(const std::filesystem::path& process) {
  try {
    std::ifstream stat(process / "stat");
    return std::string((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

/// Holds what a test looks at in /proc/<pid>/stat.
struct ProcessStatus {
  std::string name;
  char state = 0;  ///< Holds 'Z' for a defunct process.
  pid_t parent = 0;
};

/// Reads the status of the process of the folder `process`; nothing when it
/// went away meanwhile.
inline std::optional<ProcessStatus> processStatus(const std::filesystem::path& process) {
  const std::string text = procStat(process);
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcessStatus status;
  status.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  long parent = -1;
  rest >> status.state >> parent;
  status.parent = pid_t(parent);
  return status;
}

/// Reads the status of process pid; nothing when it is gone.
inline std::optional<ProcessStatus> processStatus(pid_t pid) {
  return processStatus(std::filesystem::path("/proc") / std::to_string(pid));
}

/// Lists the processes the program runs under the name `child` (its children of that name).
inline std::vector<pid_t> childrenNamed(pid_t program, std::string_view child) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto status = processStatus(entry.path());
    if (status && status->parent == program && status->name == child && status->state != 'Z')
      found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

/// Lists the browser processes the program runs (its children named sonarix-browser).
inline std::vector<pid_t> browserProcessesOf(pid_t program) {
  return childrenNamed(program, "sonarix-browser");
}

/// Lists the fetch processes the program runs (its children named sonarix-fetch).
inline std::vector<pid_t> fetchProcessesOf(pid_t program) {
  return childrenNamed(program, "sonarix-fetch");
}

/// Lists the processes below `pid` (its children, theirs, and so on).
inline std::vector<pid_t> descendantsOf(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // Each pair is (process, parent).
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const auto status = processStatus(entry.path()))
      parents.emplace_back(pid_t(std::stol(name)), status->parent);
  }
  std::vector<pid_t> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [process, parent] : parents)
      if (parent == found[i]) found.push_back(process);
  found.erase(found.begin());
  return found;
}

/// Returns the proportional set size of process pid in KiB (0 when it is gone).
inline long pssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

/// Returns the resident set size of process pid in KiB (0 when it is gone):
/// every page it has in memory, shared or not, so that unlike PSS it does not
/// move with what else runs.
inline long rssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

/// Returns the proportional set size of pid and every process below it, in KiB.
inline long treePssKiB(pid_t pid) {
  long total = pssKiB(pid);
  for (const pid_t child : descendantsOf(pid)) total += pssKiB(child);
  return total;
}

/// Returns the text xprop prints for one property of a window.
inline std::string property(XDriver& x, WindowId window, const std::string& name) {
  return x.tryRun({"xprop", "-id", hex(window), name}).value_or("");
}

/// Tests the real program, copied into a directory of its own (its appDir) and
/// started there on a virtual desktop.
class SonarixTest : public DesktopTest {
 protected:
  using LeakCheck = VirtualDesktop::LeakCheck;

  // Starts a desktop and the program on it; a run that shows a page goes
  // without the leak check at exit.
  void startProgram(VirtualDesktop::Options options = {}, LeakCheck leaks = LeakCheck::AtExit) {
    startDesktop(options);
    startSonarix(leaks);
  }

  // Copies the program into a directory of its own, its appDir, and starts it
  // there on the desktop started, in the environment `adjust` makes of the
  // desktop's (a session bus added, say).
  void startSonarix(LeakCheck leaks = LeakCheck::AtExit,
                    const std::function<Environment(Environment)>& adjust = nullptr) {
    appDir_ = desktop_->artifactDir() / "app";
    const auto program = copyProgramInto(appDir_);
    home_ = desktop_->artifactDir() / "home";
    Environment environment = desktop_->programEnvironment(home_, leaks);
    if (adjust) environment = adjust(std::move(environment));
    sonarix_ = desktop_->start({program.string()}, environment, "sonarix", host_);
  }

  // Starts the program once more, in the same directory and with the same
  // settings, once the earlier run has ended.
  void startAgain(LeakCheck leaks = LeakCheck::AtExit) {
    ASSERT_FALSE(sonarix_->running()) << "the earlier run still runs";
    sonarix_ = desktop_->start({(appDir_ / "sonarix").string()},
                               desktop_->programEnvironment(home_, leaks), "sonarix-again", host_);
  }

  WindowId trayIcon() {
    const auto icon = desktop_->waitForTrayIcon(sonarix_->pid(), kStart);
    if (!icon) throw std::runtime_error("no tray icon of Sonarix docked into the tray host");
    return *icon;
  }

  // Lists the program's windows that are shown (its browser process's too), the
  // tray icon and open menus not counted.
  std::vector<WindowId> shownWindows() {
    auto& x = desktop_->x();
    auto windows = x.viewableWindowsOutside(sonarix_->pid(), desktop_->trayHostWindow());
    for (const pid_t browser : browserProcessesOf(sonarix_->pid())) {
      const auto more = x.viewableWindowsOutside(browser, desktop_->trayHostWindow());
      windows.insert(windows.end(), more.begin(), more.end());
    }
    std::erase_if(windows, [&](WindowId w) {
      const auto info = x.info(w);
      return !info || info->overrideRedirect;
    });
    return windows;
  }

  std::string describeShown() {
    std::string text;
    for (const WindowId w : shownWindows()) text += desktop_->x().describe(w) + '\n';
    return text.empty() ? "none" : text;
  }

  std::optional<WindowId> waitForOneShown(milliseconds timeout = kShort) {
    std::optional<WindowId> shown;
    waitUntil(
        [&] {
          const auto windows = shownWindows();
          if (windows.size() == 1) shown = windows.front();
          return shown.has_value();
        },
        timeout);
    return shown;
  }

  bool waitForNoneShown() {
    return waitUntil([&] { return shownWindows().empty(); }, kShort);
  }

  // Two clicks closer together than the double-click interval (Qt's default
  // is 400 ms) make a double click.
  static void pauseForNextClick() { std::this_thread::sleep_for(milliseconds(600)); }

  // Opens the tray menu with a right click and takes the pointer off it, so
  // that no item is highlighted.
  WindowId openMenu(WindowId icon) {
    auto& x = desktop_->x();
    x.click(icon, 5, 5, 3);
    std::optional<WindowId> menu;
    waitUntil(
        [&] {
          for (const WindowId w : x.windowsOf(sonarix_->pid(), true))
            if (const auto info = x.info(w); info && info->overrideRedirect && w != icon) menu = w;
          return menu.has_value();
        },
        kStart);
    if (!menu) throw std::runtime_error("no menu after a right click on the tray icon");
    x.moveTo(0, 10, 10);
    return *menu;
  }

  void chooseFromMenu(WindowId icon, int item) {
    openMenu(icon);
    for (int i = 0; i < item; ++i) desktop_->x().key("Down");
    desktop_->x().key("Return");
  }

  // Chooses "Выход", the menu's fourth command, and waits for the program to end cleanly.
  void exitFromTheMenu(WindowId icon) {
    chooseFromMenu(icon, 4);
    const auto status = sonarix_->waitForExit(kStart);
    ASSERT_TRUE(status) << "still running after \"Выход\": " << describeShown();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
  }

  // The window manager frames a window after it is mapped, and the program
  // may place it once more by the frame it then learns of: the frame is
  // given a moment to settle at the corner.
  void expectAtTheCorner(WindowId window, const char* what) {
    std::optional<Rect> outer;
    waitUntil(
        [&] {
          outer = desktop_->x().outerFrame(window);
          return outer && *outer == atTheCorner(*outer);
        },
        kShort);
    ASSERT_TRUE(outer) << what;
    EXPECT_EQ(*outer, atTheCorner(*outer))
        << what << "\nclient " << desktop_->x().describe(window) << '\n'
        << property(desktop_->x(), window, "WM_NORMAL_HINTS")
        << property(desktop_->x(), window, "_NET_FRAME_EXTENTS");
  }

  std::filesystem::path appDir_;
  std::filesystem::path home_;
  /// Names the host of a home network the program runs in; none: this machine.
  const homenet::Host* host_ = nullptr;
  std::unique_ptr<ChildProcess> sonarix_;
};

}  // namespace sonarix::e2e
