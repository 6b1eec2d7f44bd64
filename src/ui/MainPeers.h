#pragma once

#include "ProxySettings.h"

namespace sonarix {

class BrowserClient;
class OptionsDialog;
class AboutDialog;

/// The windows the main window works with. They are created after it, so it
/// reaches them through this interface; the dialogs are made when first asked
/// for and may be let go while hidden.
class MainPeers {
 public:
  virtual ~MainPeers() = default;
  virtual BrowserClient& browserClient() = 0;
  virtual OptionsDialog& optionsDialog() = 0;
  virtual AboutDialog& aboutDialog() = 0;
  /// The proxy as the options dialog holds it: its controls as they stand, or
  /// what they held when it was let go, or the loaded settings before it was made.
  virtual ProxySettings proxySettings() = 0;
};

}  // namespace sonarix
