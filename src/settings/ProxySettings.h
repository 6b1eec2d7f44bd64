#pragma once

#include <QString>

namespace sonarix {

/// Holds the proxy as stored, from loading the settings to the options dialog's
/// creation, whose controls hold it from then on.
struct ProxySettings {
  QString host;
  QString port;  ///< holds the port as typed, converted only when the proxy is switched on
  bool enabled = false;
};

}  // namespace sonarix
