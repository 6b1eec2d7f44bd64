#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace sonarix {

/// A run follows this many redirections in a row before it ends with an error.
inline constexpr int kHttpMaxRedirects = 10;
/// Limits the body accepted unless told otherwise, in bytes.
inline constexpr qint64 kHttpDefaultBodyLimit = qint64(256) * 1024 * 1024;

/// Holds what the HTTP client's runs are made with; a run reads it when it starts.
struct HttpSettings {
  QString proxy;  // empty means a direct connection
  int proxyPort = 0;
  int timeOut = 60000;
  qint64 bodyLimit = kHttpDefaultBodyLimit;
  // Names the Unix socket through which the origin of a run's URL is reached; empty
  // means TCP.
  QString serviceSocket;
  // Holds the access key sent to the origin of a run's URL, and to no other; empty
  // means none.
  QByteArray serviceKey;
};

}  // namespace sonarix
