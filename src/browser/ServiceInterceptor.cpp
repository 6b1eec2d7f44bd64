/*
 * Redirects the pages' requests to wherever the shared ServiceOrigin routes them.
 */
#include "ServiceInterceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "ServiceOrigin.h"

namespace sonarix {

ServiceInterceptor::ServiceInterceptor(const ServiceOrigin& origin, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), origin_(origin) {}

void ServiceInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QUrl routed = origin_.routed(url);
  // An address already on the relay scheme is not http, so routed() returns it unchanged and it is
  // not redirected again.
  if (routed != url) info.redirect(routed);
}

}  // namespace sonarix
