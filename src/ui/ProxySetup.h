#pragma once

#include "ProxySettings.h"

namespace sonarix {

class HttpClient;

/// Sets the proxy of http from settings: none when they have it off, else
/// their host and port. Returns false, with the message about the port shown, when the
/// port is not one (the host is set all the same). The options dialog runs it
/// at each close, the start-up with the stored settings when they have it on.
bool applyProxy(HttpClient& http, const ProxySettings& settings);

}  // namespace sonarix
