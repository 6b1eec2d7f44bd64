#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace sonarix {

/// Redirections followed in a row before a run ends with an error.
inline constexpr int kHttpMaxRedirects = 10;
/// The largest body accepted unless told otherwise, in bytes.
inline constexpr qint64 kHttpDefaultBodyLimit = qint64(256) * 1024 * 1024;

/// What the HTTP client's runs are made with; read when a run starts.
struct HttpSettings {
  QString proxy;  // empty: a direct connection
  int proxyPort = 0;
  int timeOut = 60000;
  qint64 bodyLimit = kHttpDefaultBodyLimit;
  // The Unix socket through which the origin of a run's URL is reached; empty: TCP.
  QString serviceSocket;
  // The access key sent to the origin of a run's URL, and to no other; empty: none.
  QByteArray serviceKey;
};

}  // namespace sonarix
