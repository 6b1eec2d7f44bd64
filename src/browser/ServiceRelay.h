#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace sonarix {

class ServiceOrigin;

/// Answers the relay scheme's requests (ServiceOrigin::kRelayScheme) by making
/// them to the search service, through its Unix socket or, without one, over
/// TCP: each is an HTTP/1.0 GET of the same path and query with the Host of
/// the service's origin and the access key, when there is one, and is answered
/// with the answer's content type and body. A redirection within the service's
/// origin is relayed again; one to another origin on the web (http, https)
/// goes there as the page's own request would, without the key, and one
/// anywhere else fails. An error page of the service is shown as it
/// came. A service that cannot be reached, an answer that is no HTTP or breaks
/// off, and other methods than GET fail the request. The key is never logged.
class ServiceRelay final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  /// Limits the answer relayed, head and body, to this many bytes.
  static constexpr qint64 kAnswerLimit = qint64(256) * 1024 * 1024;

  explicit ServiceRelay(const ServiceOrigin& origin, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  class Exchange;

  const ServiceOrigin& origin_;
};

}  // namespace sonarix
