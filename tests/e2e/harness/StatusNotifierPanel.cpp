#include "e2e/harness/StatusNotifierPanel.h"

#include <fstream>
#include <stdexcept>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

StatusNotifierPanel::StatusNotifierPanel(const SessionBus& bus, Environment environment,
                                         const std::filesystem::path& home, const std::string& logPath,
                                         int iconSize) {
  const auto config = home / ".config";
  std::filesystem::create_directories(config / "lxqt");
  std::ofstream(config / "lxqt" / "panel.conf")
      << "[General]\n__userfile__=true\npanels=panel1\n\n"
         "[panel1]\nplugins=statusnotifier\nposition=Bottom\nalignment=1\n"
      << "panelSize=" << iconSize + 10 << "\niconSize=" << iconSize << "\n\n"
      << "[statusnotifier]\ntype=statusnotifier\n";
  environment.Set("HOME", home.string()).Set("XDG_CONFIG_HOME", config.string());
  ChildProcess::Options options;
  options.argv = {"lxqt-panel"};
  options.environment = bus.With(environment);
  options.logPath = logPath;
  panel_ = std::make_unique<ChildProcess>(std::move(options));
  if (!WaitUntil([&] { return bus.HostRegistered(); }, std::chrono::milliseconds(15000)))
    throw std::runtime_error("lxqt-panel registered no StatusNotifierItem host");
}

StatusNotifierPanel::~StatusNotifierPanel() = default;

void StatusNotifierPanel::Stop() {
  if (panel_) panel_->Stop();
}

}  // namespace sonarix::e2e
