#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace sonarix {

/// Tells where the search service is and how the results window reaches it: its
/// origin (http, host and port), the access key that its requests carry, and
/// the Unix socket through which they go, if any. With a key or a socket the
/// service's requests are relayed: each goes to the relay scheme's URL of the
/// same host, port, path and query (relayed()), which ServiceRelay answers by
/// making the request itself, through the socket or over TCP, with the key.
class ServiceOrigin final {
 public:
  /// Names the scheme of the relayed requests.
  static constexpr char kRelayScheme[] = "sonarix-service";

  /// Registers the relay scheme with the browser engine, once; call before the
  /// QApplication exists.
  static void registerRelayScheme();
  /// Whether the relay scheme was registered (registerRelayScheme()).
  static bool relaySchemeRegistered();

  /// Sets the service: origin is "http://host[:port]" (anything else means no service);
  /// an empty key means none (as does one with bytes outside the visible ASCII
  /// characters, which a header cannot carry); an empty socketPath means TCP.
  void set(const QString& origin, const QByteArray& key, const QString& socketPath);

  /// Whether url is on the service's origin.
  bool isService(const QUrl& url) const;
  /// Whether the service's requests are relayed: they go through its socket,
  /// or carry its key.
  bool relays() const { return !host_.isEmpty() && (!socketPath_.isEmpty() || !key_.isEmpty()); }
  const QString& host() const { return host_; }
  int port() const { return port_; }
  const QByteArray& key() const { return key_; }
  const QString& socketPath() const { return socketPath_; }

  /// Returns url of the service's origin as the relay scheme names it.
  QUrl relayed(const QUrl& url) const;
  /// Returns url's path, query and fragment on the service's origin: a relay
  /// scheme's url as the service names it, or where a result page's relative link
  /// leads.
  QUrl unrelayed(const QUrl& url) const;
  /// Returns url where a request for it goes: relayed() when it is on the service's
  /// origin and the service's requests are relayed, url itself otherwise.
  QUrl routed(const QUrl& url) const;
  /// Returns the Host line of the service's requests: the origin's host and port.
  QByteArray authority() const;

 private:
  QString host_;  // is empty when there is no service
  int port_ = -1;
  QByteArray key_;
  QString socketPath_;
};

}  // namespace sonarix
