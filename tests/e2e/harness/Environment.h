#pragma once

#include <map>
#include <string>
#include <vector>

namespace sonarix::e2e {

/// A child process's whole environment, built from the test's own and edited.
class Environment final {
 public:
  /// The environment of the running test process.
  static Environment Current();

  /// Sets `name` to `value`, replacing any earlier value.
  Environment& Set(const std::string& name, const std::string& value);
  /// Removes `name`.
  Environment& Unset(const std::string& name);
  /// The value of `name`, or an empty string.
  std::string Get(const std::string& name) const;
  /// The entries as "NAME=value" strings, for execve.
  std::vector<std::string> Entries() const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace sonarix::e2e
