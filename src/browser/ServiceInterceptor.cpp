#include "ServiceInterceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "ServiceOrigin.h"

namespace sonarix {

ServiceInterceptor::ServiceInterceptor(const ServiceOrigin& origin, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), origin_(origin) {}

void ServiceInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  if (origin_.relays() && origin_.isService(url)) info.redirect(origin_.relayed(url));
}

}  // namespace sonarix
