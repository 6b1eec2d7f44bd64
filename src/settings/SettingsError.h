#pragma once

#include <stdexcept>

namespace sonarix {

/// Reports a read or a write of the settings store that failed; what() is the text
/// the user sees in the error report (UTF-8).
class SettingsError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sonarix
