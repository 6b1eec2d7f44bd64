/*
 * Turns typed text into a service address, or shows the refusal message and hands the caller an
 * empty optional.
 */
#include "ServiceSetup.h"

#include "ErrorReport.h"

namespace sonarix {

const QString BadServiceAddressMessage = QStringLiteral("Неправильный адрес сервера поиска!");

std::optional<ServiceAddress> acceptServiceAddress(const QString& text) {
  std::optional<ServiceAddress> address = parseServiceAddress(text.toStdString());
  if (!address) showMessage(BadServiceAddressMessage);
  return address;
}

}  // namespace sonarix
