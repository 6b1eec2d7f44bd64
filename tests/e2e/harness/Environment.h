#pragma once

#include <map>
#include <string>
#include <vector>

namespace sonarix::e2e {

/// Holds a child process's whole environment, built from the test's own and edited.
class Environment final {
 public:
  /// Returns the environment of the running test process.
  static Environment current();

  /// Sets `name` to `value`, replacing any earlier value.
  Environment& set(const std::string& name, const std::string& value);
  /// Removes `name`.
  Environment& unset(const std::string& name);
  /// Returns the value of `name`, or an empty string.
  std::string get(const std::string& name) const;
  /// Returns the entries as "NAME=value" strings, for execve.
  std::vector<std::string> entries() const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace sonarix::e2e
