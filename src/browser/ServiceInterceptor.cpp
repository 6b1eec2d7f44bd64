#include "ServiceInterceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "ServiceRoute.h"

namespace sonarix {

ServiceInterceptor::ServiceInterceptor(const ServiceRoute& route, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), route_(route) {}

void ServiceInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  if (route_.relays() && route_.isService(url)) info.redirect(route_.relayed(url));
}

}  // namespace sonarix
