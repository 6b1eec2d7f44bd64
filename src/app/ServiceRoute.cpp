#include "ServiceRoute.h"

#include <QFile>

#include <filesystem>
#include <string>
#include <system_error>

#include "ServiceSocket.h"

namespace sonarix {

namespace {

// Accepts visible ASCII only: no blank, no control character, nothing a header line
// could be split or ended with.
bool isHeaderToken(const QByteArray& key) {
  for (char c : key)
    if (c <= ' ' || c >= '\x7f') return false;
  return true;
}

}  // namespace

ServiceRoute serviceRoute(const ServiceAddress& address, const QString& key,
                          const QString& runtimeDir) {
  ServiceRoute route;
  if (address.isLoopback()) {
    const std::string socket = userServiceSocket(QFile::encodeName(runtimeDir).toStdString());
    std::error_code error;
    if (!socket.empty() && std::filesystem::is_socket(socket, error))
      route.socketPath = QFile::decodeName(QByteArray::fromStdString(socket));
    return route;
  }
  const QByteArray token = key.trimmed().toUtf8();
  if (isHeaderToken(token)) route.key = token;
  return route;
}

}  // namespace sonarix
