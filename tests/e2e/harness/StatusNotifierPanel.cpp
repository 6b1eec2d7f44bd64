#include "e2e/harness/StatusNotifierPanel.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

// Writes lxqt-panel's settings: one panel holding the statusnotifier plugin.
void writeLxqtSettings(const std::filesystem::path& config, int iconSize) {
  std::filesystem::create_directories(config / "lxqt");
  std::ofstream(config / "lxqt" / "panel.conf")
      << "[General]\n__userfile__=true\npanels=panel1\n\n"
         "[panel1]\nplugins=statusnotifier\nposition=Bottom\nalignment=1\n"
      << "panelSize=" << iconSize + 10 << "\niconSize=" << iconSize << "\n\n"
      << "[statusnotifier]\ntype=statusnotifier\n";
}

// Writes xfce4-panel's settings, the xfconf channel its settings daemon reads:
// one panel across the bottom holding the systray plugin.
void writeXfceSettings(const std::filesystem::path& config, int iconSize) {
  const auto dir = config / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "xfce4-panel.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
         "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
         "  <property name=\"panels\" type=\"array\">\n"
         "    <value type=\"int\" value=\"1\"/>\n"
         "    <property name=\"panel-1\" type=\"empty\">\n"
         "      <property name=\"position\" type=\"string\" value=\"p=8;x=0;y=0\"/>\n"
         "      <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
         "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
      << "      <property name=\"size\" type=\"uint\" value=\"" << iconSize + 10 << "\"/>\n"
      << "      <property name=\"icon-size\" type=\"uint\" value=\"" << iconSize << "\"/>\n"
      << "      <property name=\"plugin-ids\" type=\"array\">\n"
         "        <value type=\"int\" value=\"1\"/>\n"
         "      </property>\n"
         "    </property>\n"
         "  </property>\n"
         "  <property name=\"plugins\" type=\"empty\">\n"
         "    <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
         "  </property>\n"
         "</channel>\n";
}

}  // namespace

std::string panelName(PanelKind kind) {
  return kind == PanelKind::Xfce ? "xfce4-panel" : "lxqt-panel";
}

std::vector<std::string> panelBusServices(PanelKind kind) {
  if (kind == PanelKind::Xfce) return {"org.xfce.Xfconf"};
  return {};
}

StatusNotifierPanel::StatusNotifierPanel(PanelKind kind, const SessionBus& bus,
                                         Environment environment, const std::filesystem::path& home,
                                         const std::string& logPath, int iconSize)
    : kind_(kind) {
  const auto config = home / ".config";
  if (kind == PanelKind::Xfce)
    writeXfceSettings(config, iconSize);
  else
    writeLxqtSettings(config, iconSize);
  environment.set("HOME", home.string()).set("XDG_CONFIG_HOME", config.string());
  // The services the bus starts for the panel (XFCE's settings daemon) get the
  // bus's environment: they keep to `home` too.
  std::vector<std::string> call = {"call",
                                   "org.freedesktop.DBus",
                                   "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus",
                                   "UpdateActivationEnvironment",
                                   "a{ss}"};
  const std::vector<std::string> names = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                          "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  call.push_back(std::to_string(names.size()));
  for (const auto& name : names) {
    call.push_back(name);
    call.push_back(environment.get(name));
  }
  if (!bus.busctl(call)) throw std::runtime_error("the bus took no environment for its services");
  ChildProcess::Options options;
  options.argv = {panelName(kind)};
  options.environment = bus.with(environment);
  options.logPath = logPath;
  panel_ = std::make_unique<ChildProcess>(std::move(options));
  if (!waitUntil([&] { return bus.hostRegistered(); }, std::chrono::milliseconds(15000)))
    throw std::runtime_error(panelName(kind) + " registered no StatusNotifierItem host");
}

StatusNotifierPanel::~StatusNotifierPanel() = default;

std::optional<WindowId> StatusNotifierPanel::waitForBar(const XDriver& x,
                                                        std::chrono::milliseconds timeout) const {
  // xfce4-panel has a small window of its own besides the bar.
  std::optional<WindowId> bar;
  waitUntil(
      [&] {
        int widest = 0;
        for (const WindowId window : x.search({"--onlyvisible", "--classname", panelName(kind_)}))
          if (const auto info = x.info(window); info && info->geometry.width > widest) {
            widest = info->geometry.width;
            bar = window;
          }
        return bar.has_value();
      },
      timeout);
  return bar;
}

void StatusNotifierPanel::stop() {
  if (panel_) panel_->stop();
}

}  // namespace sonarix::e2e
