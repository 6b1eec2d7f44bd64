#pragma once

#include <QString>

#include "StoredValues.h"

namespace sonarix {

/// The search service as stored: its address and the access key, as typed.
/// Carried from loading the settings to the options dialog's creation, whose
/// controls hold them from then on.
struct ServiceSettings {
  QString address = kServiceAddressValue.defaultText.toString();
  QString key;  ///< empty: none
};

}  // namespace sonarix
