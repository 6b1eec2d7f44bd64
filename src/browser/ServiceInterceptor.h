#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace sonarix {

class ServiceOrigin;

/// Looks at every request of the results window's pages before it goes: one
/// to the search service's origin, when the service is reached through its
/// Unix socket or takes an access key, is sent to the relay scheme instead
/// (ServiceRelay), which makes the request itself with the key; a request to
/// any other origin, or to a service reached over TCP without a key, is left as
/// it is. The key so never enters the engine's own requests: the engine would
/// take a header it was given along on a redirection to another origin.
class ServiceInterceptor final : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  explicit ServiceInterceptor(const ServiceOrigin& origin, QObject* parent = nullptr);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  const ServiceOrigin& origin_;
};

}  // namespace sonarix
