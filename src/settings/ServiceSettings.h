#pragma once

#include <QString>

#include "StoredValues.h"

namespace sonarix {

/// Holds the search service as stored, its address and the access key as typed, from
/// loading the settings to the options dialog's creation, whose controls hold them from
/// then on.
struct ServiceSettings {
  QString address = kServiceAddressValue.defaultText.toString();
  QString key;  ///< is empty when there is none
};

}  // namespace sonarix
