#pragma once

namespace sonarix {

class ResultsWindow;
class OptionsDialog;
class AboutDialog;

/// The windows the main window works with. They are created after it, so it
/// reaches them through this interface; by the time any handler runs they exist.
class MainPeers {
 public:
  virtual ~MainPeers() = default;
  virtual ResultsWindow& resultsWindow() = 0;
  virtual OptionsDialog& optionsDialog() = 0;
  virtual AboutDialog& aboutDialog() = 0;
};

}  // namespace sonarix
