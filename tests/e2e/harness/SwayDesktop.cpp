#include "e2e/harness/SwayDesktop.h"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

using std::chrono::milliseconds;

constexpr uid_t kNobody = 65534;
constexpr milliseconds kStartTimeout{20000};

// Makes a folder that the desktop's user owns.
std::filesystem::path usersFolder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path);
  if (::chown(path.c_str(), kNobody, kNobody) != 0)
    throw std::runtime_error("chown " + path.string());
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace

std::vector<std::string> SwayDesktop::asDesktopUser() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

SwayDesktop::SwayDesktop(const std::filesystem::path& artifactDir) : artifacts_(artifactDir) {
  std::filesystem::create_directories(artifacts_);
  // The user goes through the scratch folder to its own folders below it.
  std::filesystem::permissions(scratch_.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec);
  const auto home = usersFolder(scratch_.path() / "desktop");
  const auto runtime = usersFolder(scratch_.path() / "runtime");

  base_ = Environment::current();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                           "SESSION_MANAGER", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                           "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "LC_ALL"})
    base_.unset(name);
  base_.set("HOME", home.string()).set("XDG_RUNTIME_DIR", runtime.string()).set("LANG", "C.UTF-8");

  bus_ = std::make_unique<SessionBus>((artifacts_ / "dbus.log").string(), asDesktopUser());
  base_ = bus_->with(base_);

  const auto config = home / "sway.conf";
  const auto bar = home / "waybar.json";
  std::ofstream(bar)
      << R"({"layer":"top","position":"bottom","height":30,"modules-right":["tray"],)"
      << R"("tray":{"icon-size":24,"spacing":4}})";
  // The rules of docs/desktops.md put the main window at the corner (1280 - 311
  // - 10, 800 - 180 - 40), natively and through XWayland; sway tells its X
  // display to what it starts.
  const auto xDisplay = home / "x-display";
  // The title bar's font is named rather than left to what "monospace" is on
  // this machine: the bar's height is part of the outer size the rules place.
  std::ofstream(config)
      << "output HEADLESS-1 resolution 1280x800\n"
         "font pango:DejaVu Sans Mono 10\n"
         "xwayland enable\n"
         "default_border normal\n"
         "for_window [app_id=\"sonarix\" title=\"^Sonarix$\"] floating enable, sticky enable, "
         "move absolute position 959 580\n"
         "for_window [class=\"Sonarix\" title=\"^Sonarix$\"] floating enable, sticky enable, "
         "move absolute position 959 580\n"
         "exec sh -c 'echo \"$DISPLAY\" >"
      << xDisplay.string() << "'\n";
  for (const auto& file : {config, bar})
    if (::chown(file.c_str(), kNobody, kNobody) != 0)
      throw std::runtime_error("chown " + file.string());

  Environment swayEnvironment = base_;
  swayEnvironment.set("WLR_BACKENDS", "headless")
      .set("WLR_LIBINPUT_NO_DEVICES", "1")
      .set("WLR_RENDERER", "pixman");
  ChildProcess::Options sway;
  sway.argv = asDesktopUser();
  sway.argv.insert(sway.argv.end(), {"sway", "-c", config.string()});
  sway.environment = swayEnvironment;
  sway.logPath = (artifacts_ / "sway.log").string();
  sway_ = std::make_unique<ChildProcess>(std::move(sway));
  std::string display;
  waitUntil(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
          const std::string name = entry.path().filename().string();
          if (std::regex_match(name, std::regex("wayland-[0-9]+")) && entry.is_socket())
            display = name;
        }
        return !display.empty();
      },
      kStartTimeout, milliseconds(50));
  if (display.empty()) throw std::runtime_error("sway did not come up");
  base_.set("WAYLAND_DISPLAY", display);
  std::string x;
  if (!waitUntil([&] { return std::getline(std::ifstream(xDisplay) >> std::ws, x) && !x.empty(); },
                 kStartTimeout, milliseconds(50)))
    throw std::runtime_error("sway told no X display");
  base_.set("DISPLAY", x);
  // swaymsg finds sway by its socket.
  for (const auto& entry : std::filesystem::directory_iterator(runtime))
    if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
      base_.set("SWAYSOCK", entry.path().string());

  barConfig_ = bar;
  startBar("waybar");
}

void SwayDesktop::startBar(const std::string& logName) {
  ChildProcess::Options waybar;
  waybar.argv = asDesktopUser();
  waybar.argv.insert(waybar.argv.end(), {"waybar", "-c", barConfig_.string()});
  waybar.environment = base_;
  waybar.logPath = (artifacts_ / (logName + ".log")).string();
  waybar_ = std::make_unique<ChildProcess>(std::move(waybar));
  if (!waitUntil([&] { return bus_->hostRegistered(); }, kStartTimeout, milliseconds(100)))
    throw std::runtime_error("waybar registered no StatusNotifierItem host");
}

void SwayDesktop::stopBar() {
  if (waybar_) waybar_->stop();
  waybar_.reset();
}

SwayDesktop::~SwayDesktop() {
  waybar_.reset();
  sway_.reset();
  bus_.reset();
}

Environment SwayDesktop::programEnvironment(const std::string& name) const {
  const auto home = usersFolder(scratch_.path() / name);
  Environment environment = base_;
  environment.set("HOME", home.string())
      .set("XDG_CONFIG_HOME", (home / ".config").string())
      .set("XDG_CACHE_HOME", (home / ".cache").string())
      .set("XDG_DATA_HOME", (home / ".local/share").string());
  // A sanitizer build passes over what the system libraries keep at exit.
  const auto append = [&](const char* name, const std::string& option) {
    const std::string old = environment.get(name);
    environment.set(name, old.empty() ? option : old + ':' + option);
  };
  append("LSAN_OPTIONS", "suppressions=" + reachableCopy(SONARIX_E2E_LSAN_SUPPRESSIONS).string() +
                             ":print_suppressions=0");
  append("ASAN_OPTIONS", "new_delete_type_mismatch=0");
  return environment;
}

std::filesystem::path SwayDesktop::reachableCopy(const std::filesystem::path& file) const {
  const auto dir = scratch_.path() / "shared";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  const auto copy = dir / file.filename();
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(
      copy, std::filesystem::perms::others_read | std::filesystem::perms::group_read,
      std::filesystem::perm_options::add);
  return copy;
}

std::unique_ptr<ChildProcess> SwayDesktop::start(const std::vector<std::string>& argv,
                                                 const Environment& environment,
                                                 const std::string& logName) const {
  ChildProcess::Options options;
  options.argv = asDesktopUser();
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.environment = environment;
  options.logPath = (artifacts_ / (logName + ".log")).string();
  return std::make_unique<ChildProcess>(std::move(options));
}

std::vector<SwayDesktop::Window> SwayDesktop::windows() const {
  std::vector<std::string> argv = asDesktopUser();
  argv.insert(argv.end(), {"swaymsg", "-r", "-t", "get_tree"});
  const ToolResult tree = ChildProcess::run(argv, base_, milliseconds(10000));
  std::vector<Window> windows;
  if (!tree.succeeded()) return windows;
  // The tree is read without the white space between its tokens.
  std::string json;
  bool inString = false;
  for (std::size_t i = 0; i < tree.output.size(); ++i) {
    const char c = tree.output[i];
    if (inString) {
      json += c;
      if (c == '\\' && i + 1 < tree.output.size())
        json += tree.output[++i];
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
      json += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      json += c;
    }
  }
  // A window is a node with no child nodes: its "rect" comes first, then,
  // past objects one level deep, its "name", "app_id" (null for an X11
  // window) and "visible"; an X11 window's class follows in its
  // "window_properties", before the next node.
  const std::string flat = R"((?:[^{}\[\]]|\{[^{}]*\}|\[\])*?)";
  const std::regex node(R"re("rect":\{"x":(-?\d+),"y":(-?\d+),"width":(\d+),"height":(\d+)\},)re"
                        R"re("deco_rect":\{"x":-?\d+,"y":-?\d+,"width":\d+,"height":(\d+)\})re" +
                        flat + R"re("name":"([^"]*)")re" + flat +
                        R"re("app_id":(?:"([^"]*)"|null))re" + flat +
                        R"re("visible":(true|false))re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), node); it != std::sregex_iterator();
       ++it) {
    // The frame adds the title bar (deco_rect) above the rectangle sway reports.
    Window w;
    const int title = std::stoi((*it)[5]);
    w.x = std::stoi((*it)[1]);
    w.y = std::stoi((*it)[2]) - title;
    w.width = std::stoi((*it)[3]);
    w.height = std::stoi((*it)[4]) + title;
    w.title = (*it)[6];
    w.appId = (*it)[7];
    w.visible = (*it)[8] == "true";
    const std::size_t end = it->position() + it->length();
    const std::string rest = json.substr(end, json.find("\"rect\":", end) - end);
    std::smatch windowClass;
    if (std::regex_search(rest, windowClass, std::regex(R"re("class":"([^"]*)")re")))
      w.windowClass = windowClass[1];
    if (w.appId.empty() && w.windowClass.empty()) continue;
    windows.push_back(w);
  }
  return windows;
}

void SwayDesktop::screenshot(const std::filesystem::path& file) const {
  std::vector<std::string> argv = asDesktopUser();
  argv.insert(argv.end(), {"grim", "-"});
  const ToolResult picture = ChildProcess::run(argv, base_, milliseconds(10000));
  if (picture.succeeded()) std::ofstream(file, std::ios::binary) << picture.output;
}

}  // namespace sonarix::e2e
