#include "e2e/harness/VirtualDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout{15000};

// Reads the display number that Xvfb writes to the -displayfd pipe once it
// accepts connections.
std::string readDisplayNumber(int fd, milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{fd, POLLIN, 0};
    const int n = poll(&readable, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[32];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const auto end = text.find('\n');
  if (end == std::string::npos || end == 0)
    throw std::runtime_error("Xvfb did not report a display");
  return text.substr(0, end);
}

}  // namespace

VirtualDesktop::VirtualDesktop(Options options) : options_(std::move(options)) {
  artifacts_ = options_.artifactDir.empty() ? scratch_.subdir("artifacts") : options_.artifactDir;
  std::filesystem::create_directories(artifacts_);
  const auto home = scratch_.subdir("home");
  const auto runtime = scratch_.subdir("runtime");

  Environment base = Environment::current();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                           "SESSION_MANAGER", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
    base.unset(name);
  base.set("HOME", home.string()).set("XDG_CONFIG_HOME", (home / ".config").string());
  base.set("XDG_RUNTIME_DIR", runtime.string()).set("LANG", "C.UTF-8");

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    ChildProcess::Options server;
    server.argv = {"Xvfb",
                   "-displayfd",
                   std::to_string(pipeFds[1]),
                   "-screen",
                   "0",
                   std::to_string(options_.width) + 'x' + std::to_string(options_.height) + "x24",
                   "-nolisten",
                   "tcp",
                   "-noreset"};
    server.environment = base;
    server.logPath = (artifacts_ / "xvfb.log").string();
    server.passFds = {pipeFds[1]};
    server_ = std::make_unique<ChildProcess>(std::move(server));
    close(pipeFds[1]);
    pipeFds[1] = -1;
    display_ = ':' + readDisplayNumber(pipeFds[0], kStartTimeout);
  } catch (...) {
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    close(pipeFds[0]);
    throw;
  }
  close(pipeFds[0]);
  base.set("DISPLAY", display_);
  x_ = std::make_unique<XDriver>(display_, scratch_.subdir("x"));

  // Latin goes in the first group, Russian in the second: xdotool reaches a
  // character in either group without changing the map.
  x_->run({"setxkbmap", "-layout", "us,ru"});

  if (options_.windowManager) {
    // openbox runs its start-up command once it manages the screen; the check
    // window it sets up earlier comes before it handles map requests, and a
    // panel mapped in between may stay unmapped.
    const auto ready = scratch_.path() / "window-manager-ready";
    ChildProcess::Options wm;
    wm.argv = {"openbox", "--sm-disable", "--startup", "touch " + ready.string()};
    wm.environment = base;
    wm.logPath = (artifacts_ / "openbox.log").string();
    windowManager_ = std::make_unique<ChildProcess>(std::move(wm));
    if (!waitUntil([&] { return std::filesystem::exists(ready); }, kStartTimeout))
      throw std::runtime_error("openbox did not come up on " + display_);
  }

  if (options_.trayHost) {
    ChildProcess::Options tray;
    tray.argv = {
        "trayer",  "--edge",        "bottom", "--align",       "right",   "--widthtype",
        "request", "--height",      "24",     "--SetDockType", "true",    "--SetPartialStrut",
        "true",    "--transparent", "false",  "--tint",        "0xc0c0c0"};
    tray.environment = base;
    tray.logPath = (artifacts_ / "trayer.log").string();
    trayHost_ = std::make_unique<ChildProcess>(std::move(tray));
    // trayer takes the tray selection before it maps its panel.
    const auto panel =
        x_->waitForWindow({"--onlyvisible", "--classname", "^panel$"}, kStartTimeout);
    if (!panel) throw std::runtime_error("trayer did not come up on " + display_);
    trayWindow_ = *panel;
  }
}

VirtualDesktop::~VirtualDesktop() {
  // The programs end first and the server last, so that none of them sees it vanish.
  trayHost_.reset();
  windowManager_.reset();
  server_.reset();
}

Environment VirtualDesktop::programEnvironment(const std::filesystem::path& home,
                                               LeakCheck leaks) const {
  Environment environment = Environment::current();
  for (const char* name :
       {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "SESSION_MANAGER",
        "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI",
        "LC_ALL"})
    environment.unset(name);
  std::filesystem::create_directories(home);
  const auto runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.set("DISPLAY", display_)
      .set("QT_QPA_PLATFORM", "xcb")
      .set("HOME", home.string())
      .set("XDG_CONFIG_HOME", (home / ".config").string())
      .set("XDG_CACHE_HOME", (home / ".cache").string())
      .set("XDG_DATA_HOME", (home / ".local/share").string())
      .set("XDG_RUNTIME_DIR", runtime.string())
      .set("LANG", "C.UTF-8");
  // A program built with the sanitizers would end with a non-zero code for
  // what the system libraries keep at exit, and for the browser engine's own
  // sized delete of the wrong size: those are passed over.
  const auto append = [&](const char* name, const std::string& option) {
    const std::string old = environment.get(name);
    environment.set(name, old.empty() ? option : old + ':' + option);
  };
  append("LSAN_OPTIONS",
         std::string("suppressions=") + SONARIX_E2E_LSAN_SUPPRESSIONS + ":print_suppressions=0");
  append("ASAN_OPTIONS", "new_delete_type_mismatch=0");
  if (leaks == LeakCheck::None) append("ASAN_OPTIONS", "detect_leaks=0");
  return environment;
}

std::unique_ptr<ChildProcess> VirtualDesktop::start(const std::vector<std::string>& argv,
                                                    const Environment& environment,
                                                    const std::string& logName,
                                                    const homenet::Host* host) const {
  ChildProcess::Options options;
  options.argv = argv;
  options.environment = environment;
  if (host != nullptr) options.environment.unset("DBUS_SYSTEM_BUS_ADDRESS");
  options.logPath = (artifacts_ / (logName + ".log")).string();
  options.host = host;
  return std::make_unique<ChildProcess>(std::move(options));
}

std::optional<WindowId> VirtualDesktop::waitForTrayIcon(pid_t pid,
                                                        std::chrono::milliseconds timeout) const {
  if (trayWindow_ == 0) return std::nullopt;
  std::optional<WindowId> icon;
  waitUntil(
      [&] {
        for (const WindowId window : x_->windowsOf(pid, false)) {
          const auto ancestors = x_->ancestors(window);
          if (std::find(ancestors.begin(), ancestors.end(), trayWindow_) != ancestors.end()) {
            icon = window;
            return true;
          }
        }
        return false;
      },
      timeout);
  return icon;
}

}  // namespace sonarix::e2e
