#include "e2e/harness/SessionBus.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

using std::chrono::milliseconds;

const std::string kWatcher = "org.kde.StatusNotifierWatcher";
const std::string kWatcherPath = "/StatusNotifierWatcher";

// Returns the quoted strings of busctl's answer, in order.
std::vector<std::string> quotedStrings(const std::string& text) {
  std::vector<std::string> strings;
  const std::regex quoted("\"((?:[^\"\\\\]|\\\\.)*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted);
       it != std::sregex_iterator(); ++it)
    strings.push_back((*it)[1]);
  return strings;
}

// Splits "bus-name/path" into its two parts.
std::pair<std::string, std::string> split(const std::string& item) {
  const auto slash = item.find('/');
  if (slash == std::string::npos) return {item, "/StatusNotifierItem"};
  return {item.substr(0, slash), item.substr(slash)};
}

// Lists where the machine's session service files are: "dbus-1/services" below
// each folder of XDG_DATA_DIRS (or its default).
std::vector<std::filesystem::path> serviceFolders() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  std::vector<std::filesystem::path> folders;
  std::stringstream stream(list);
  for (std::string dir; std::getline(stream, dir, ':');)
    if (!dir.empty()) folders.push_back(std::filesystem::path(dir) / "dbus-1" / "services");
  return folders;
}

// Copies the service file of each name into `folder`, the bus's only service folder.
void chooseServices(const std::vector<std::string>& services, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& name : services) {
    bool found = false;
    for (const auto& from : serviceFolders()) {
      const auto file = from / (name + ".service");
      if (!std::filesystem::is_regular_file(file)) continue;
      std::filesystem::copy_file(file, folder / file.filename());
      found = true;
      break;
    }
    if (!found) throw std::runtime_error("no D-Bus service file for " + name + " on this machine");
  }
}

// Writes the bus's configuration: the tests' session policy, with `services` its only
// service folder. A copy, not an include of the source tree's file: a desktop
// that runs as another user may not be able to read the source tree.
void writeConfiguration(const std::filesystem::path& file, const std::filesystem::path& services) {
  std::ifstream policy(SONARIX_TEST_SESSION_BUS_CONFIG);
  std::stringstream text;
  text << policy.rdbuf();
  std::string configuration = text.str();
  const auto end = configuration.rfind("</busconfig>");
  if (!policy || end == std::string::npos)
    throw std::runtime_error("cannot read " + std::string(SONARIX_TEST_SESSION_BUS_CONFIG));
  configuration.insert(end, "  <servicedir>" + services.string() + "</servicedir>\n");
  std::ofstream(file) << configuration;
}

}  // namespace

SessionBus::SessionBus(const std::string& logPath, std::vector<std::string> runAs,
                       const std::vector<std::string>& services)
    : runAs_(std::move(runAs)) {
  if (!runAs_.empty()) std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  const auto socket = dir_.path() / "bus";
  address_ = "unix:path=" + socket.string();
  const auto serviceFolder = dir_.path() / "services";
  chooseServices(services, serviceFolder);
  const auto configuration = dir_.path() / "bus.conf";
  writeConfiguration(configuration, serviceFolder);
  if (!runAs_.empty()) {
    // The daemon, running as the desktop's user, reads both whatever the umask.
    using std::filesystem::perms;
    std::filesystem::permissions(configuration, perms::others_read,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(serviceFolder, perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
  }
  ChildProcess::Options options;
  options.argv = runAs_;
  for (const char* word : {"dbus-daemon", "--nofork", "--nopidfile"}) options.argv.push_back(word);
  options.argv.push_back("--config-file=" + configuration.string());
  options.argv.push_back("--address=" + address_);
  options.logPath = logPath;
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  if (!waitUntil([&] { return busctl({"list", "--no-pager"}).has_value(); }, milliseconds(10000)))
    throw std::runtime_error("dbus-daemon did not come up at " + address_);
}

SessionBus::~SessionBus() = default;

Environment SessionBus::with(Environment environment) const {
  environment.set("DBUS_SESSION_BUS_ADDRESS", address_);
  return environment;
}

std::optional<std::string> SessionBus::busctl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = runAs_;
  argv.push_back("busctl");
  argv.push_back("--user");
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ToolResult result =
      ChildProcess::run(argv, with(Environment::current()), milliseconds(10000));
  if (!result.succeeded()) return std::nullopt;
  return result.output;
}

std::vector<std::string> SessionBus::registeredItems() const {
  const auto answer =
      busctl({"get-property", kWatcher, kWatcherPath, kWatcher, "RegisteredStatusNotifierItems"});
  return answer ? quotedStrings(*answer) : std::vector<std::string>{};
}

bool SessionBus::hostRegistered() const {
  const auto answer =
      busctl({"get-property", kWatcher, kWatcherPath, kWatcher, "IsStatusNotifierHostRegistered"});
  return answer && answer->find("true") != std::string::npos;
}

bool SessionBus::activate(const std::string& item) const {
  const auto [name, path] = split(item);
  return busctl({"call", name, path, "org.kde.StatusNotifierItem", "Activate", "ii", "10", "10"})
      .has_value();
}

std::vector<std::pair<int, std::string>> SessionBus::menuItems(const std::string& item) const {
  const auto [name, path] = split(item);
  const auto menuPath = busctl({"get-property", name, path, "org.kde.StatusNotifierItem", "Menu"});
  if (!menuPath) return {};
  const auto paths = std::regex_replace(*menuPath, std::regex("^o \"?|\"?\\s*$"), "");
  // The layout comes as JSON: the root's children, each with its id and properties.
  const auto layout = busctl({"--json=short", "call", name, paths, "com.canonical.dbusmenu",
                              "GetLayout", "iias", "--", "0", "-1", "0"});
  if (!layout) return {};
  std::vector<std::pair<int, std::string>> items;
  // Each child is a variant "(ia{sv}av)" written as [id, {properties}, [children]].
  const std::regex child("\\[(\\d+),\\{((?:[^{}]|\\{[^{}]*\\})*)\\},\\[\\]\\]");
  const std::regex label("\"label\":\\{\"type\":\"s\",\"data\":\"((?:[^\"\\\\]|\\\\.)*)\"\\}");
  for (auto it = std::sregex_iterator(layout->begin(), layout->end(), child);
       it != std::sregex_iterator(); ++it) {
    const std::string properties = (*it)[2];
    std::smatch found;
    const std::string text =
        std::regex_search(properties, found, label) ? std::string(found[1]) : "";
    items.emplace_back(std::stoi((*it)[1]), text);
  }
  return items;
}

bool SessionBus::clickMenuItem(const std::string& item, int id) const {
  const auto [name, path] = split(item);
  const auto menuPath = busctl({"get-property", name, path, "org.kde.StatusNotifierItem", "Menu"});
  if (!menuPath) return false;
  const auto paths = std::regex_replace(*menuPath, std::regex("^o \"?|\"?\\s*$"), "");
  return busctl({"call", name, paths, "com.canonical.dbusmenu", "Event", "isvu", "--",
                 std::to_string(id), "clicked", "s", "", "0"})
      .has_value();
}

std::vector<int> SessionBus::iconPixmapSizes(const std::string& item) const {
  const auto [name, path] = split(item);
  const auto answer = busctl(
      {"--json=short", "get-property", name, path, "org.kde.StatusNotifierItem", "IconPixmap"});
  if (!answer) return {};
  // The answer reads [[width,height,[bytes…]],…].
  std::vector<int> sizes;
  const std::regex pixmap("\\[(\\d+),(\\d+),\\[");
  for (auto it = std::sregex_iterator(answer->begin(), answer->end(), pixmap);
       it != std::sregex_iterator(); ++it)
    sizes.push_back(std::stoi((*it)[1]));
  return sizes;
}

}  // namespace sonarix::e2e
