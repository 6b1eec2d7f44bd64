#include "ServiceOrigin.h"

#include <QWebEngineUrlScheme>

#include <string_view>

#include "BearerKey.h"

namespace sonarix {
namespace {

// The service's URLs have this port when they name none.
constexpr int kDefaultPort = 80;

}  // namespace

void ServiceOrigin::registerRelayScheme() {
  if (relaySchemeRegistered()) return;
  QWebEngineUrlScheme scheme(kRelayScheme);
  // Takes host and port as the service's own URLs have them, so that a relayed page's
  // relative links stay on its origin.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
  scheme.setDefaultPort(kDefaultPort);
  // A page of the service is no less trusted than the service's own over TCP: it is a
  // secure context, with the usual rules for what it may fetch from where.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool ServiceOrigin::relaySchemeRegistered() {
  return QWebEngineUrlScheme::schemeByName(kRelayScheme).name() == kRelayScheme;
}

void ServiceOrigin::set(const QString& origin, const QByteArray& key, const QString& socketPath) {
  const QUrl url(origin, QUrl::StrictMode);
  const bool valid =
      url.isValid() && !url.host().isEmpty() && url.scheme() == QLatin1String("http");
  host_ = valid ? url.host() : QString();
  port_ = valid ? url.port(kDefaultPort) : -1;
  // A key that could end its header line, or add one, is not sent at all.
  key_ = valid && isBearerKey(std::string_view(key.constData(), std::size_t(key.size())))
             ? key
             : QByteArray();
  socketPath_ = valid ? socketPath : QString();
}

bool ServiceOrigin::isService(const QUrl& url) const {
  return !host_.isEmpty() && url.scheme() == QLatin1String("http") && url.host() == host_ &&
         url.port(kDefaultPort) == port_;
}

QUrl ServiceOrigin::relayed(const QUrl& url) const {
  QUrl relay(url);
  relay.setScheme(QString::fromLatin1(kRelayScheme));
  relay.setPort(port_);
  relay.setUserInfo(QString());
  return relay;
}

QUrl ServiceOrigin::unrelayed(const QUrl& url) const {
  QUrl service(url);
  service.setScheme(QStringLiteral("http"));
  service.setHost(host_);
  service.setPort(port_ == kDefaultPort ? -1 : port_);
  return service;
}

QUrl ServiceOrigin::routed(const QUrl& url) const {
  return relays() && isService(url) ? relayed(url) : url;
}

QByteArray ServiceOrigin::authority() const {
  const QByteArray named =
      host_.contains(QLatin1Char(':')) ? '[' + host_.toLatin1() + ']' : QUrl::toAce(host_);
  return port_ == kDefaultPort ? named : named + ':' + QByteArray::number(port_);
}

}  // namespace sonarix
