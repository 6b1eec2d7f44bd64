#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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

/// Copies the program, with the browser plugin built beside it, into dir.
inline std::filesystem::path CopyProgramInto(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = ProgramPath();
  const auto program = dir / "sonarix";
  std::filesystem::copy_file(source, program, std::filesystem::copy_options::overwrite_existing);
  const auto plugin = source.parent_path() / SONARIX_E2E_BROWSER_PLUGIN;
  if (std::filesystem::exists(plugin)) {
    std::filesystem::copy_file(plugin, dir / SONARIX_E2E_BROWSER_PLUGIN,
                               std::filesystem::copy_options::overwrite_existing);
  }
  return program;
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

  // Copies the program into a directory of its own, its appDir, and starts it
  // there; a run that shows a page goes without the leak check at exit.
  void StartProgram(VirtualDesktop::Options options = {}, LeakCheck leaks = LeakCheck::AtExit) {
    auto& desktop = StartDesktop(options);
    appDir_ = desktop.ArtifactDir() / "app";
    const auto program = CopyProgramInto(appDir_);
    home_ = desktop.ArtifactDir() / "home";
    sonarix_ = desktop.Start({program.string()}, desktop.ProgramEnvironment(home_, leaks), "sonarix");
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

  // The program's windows that are shown, the tray icon and open menus not counted.
  std::vector<WindowId> ShownWindows() {
    auto& x = desktop_->X();
    auto windows = x.ViewableWindowsOutside(sonarix_->Pid(), desktop_->TrayHostWindow());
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
