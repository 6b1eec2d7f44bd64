/*
 * Carries the proxy settings into the HTTP client, then judges the port by what the client holds.
 */
#include "ProxySetup.h"

#include "ErrorReport.h"
#include "HttpClient.h"
#include "PortText.h"

namespace sonarix {

namespace {

void showBadPort() {
  showMessage(QStringLiteral("Неправильный порт прокси-сервера!"));
}

}  // namespace

bool applyProxy(HttpClient& http, const ProxySettings& settings) {
  if (!settings.enabled) {
    http.setProxy(QString());
    http.setProxyPort(0);
    return true;
  }
  bool valid = true;
  http.setProxy(settings.host);
  if (const auto port = portFromText(settings.port.toStdString())) {
    http.setProxyPort(*port);
  } else {
    valid = false;
    showBadPort();
  }
  const int port = http.proxyPort();
  // Testing valid keeps the message to one: unreadable text has already shown it, and the client
  // may still hold port 0.
  if ((port < 1 || port > 65535) && valid) {
    valid = false;
    showBadPort();
  }
  return valid;
}

}  // namespace sonarix
