#pragma once

#include <QString>

#include <optional>

#include "ServiceAddress.h"

namespace sonarix {

/// Holds the message that refuses an address of the search service that is not one.
extern const QString BadServiceAddressMessage;

/// Parses the search service's address as typed; returns std::nullopt, with
/// BadServiceAddressMessage shown, when it is not one (parseServiceAddress).
/// The options dialog runs it at each close, the start-up with the stored address.
std::optional<ServiceAddress> acceptServiceAddress(const QString& text);

}  // namespace sonarix
