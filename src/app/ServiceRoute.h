#pragma once

#include <QByteArray>
#include <QString>

#include "ServiceAddress.h"

namespace sonarix {

/// Tells how one request reaches the search service.
struct ServiceRoute {
  /// Names the Unix socket to connect through (the URL unchanged); empty means TCP.
  QString socketPath;
  /// Holds the access key to send; empty means none.
  QByteArray key;
};

/// Decides the route to the service at address, per request: a loopback
/// address goes through the user's own service's socket in runtimeDir
/// (userServiceSocket) when that socket is there, else over TCP, and never
/// with the key (the user's own service asks none; the fetch process checks
/// that a loopback peer is the user's); any other address goes over TCP with
/// the key, its blanks at either end dropped, unless it holds characters a
/// header cannot carry (then none is sent, and the service refuses the request).
ServiceRoute serviceRoute(const ServiceAddress& address, const QString& key,
                          const QString& runtimeDir);

}  // namespace sonarix
