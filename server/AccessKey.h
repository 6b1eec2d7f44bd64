#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sonarix {

/// Holds the access key a shared listener asks for, or why there is none.
struct AccessKey {
  std::string key;
  /// Tells that the key was made now and written to the key file.
  bool made = false;
  std::string error;
};

/// Reads the key from the key file, or, when there is none, makes one (32 random bytes from
/// /dev/urandom written as hex) and writes it there: the file 0600, its folder made 0700, and
/// neither opened through a symbolic link.
AccessKey readOrMakeAccessKey(const std::filesystem::path& keyFile);

/// Returns where the key file is: $XDG_CONFIG_HOME/sonarix-server/key, else ~/.config/….
std::filesystem::path defaultKeyFile();

/// Compares the key a request gave with the service's in a time that does not depend on where
/// they differ, so that the time of an answer tells nothing of the key.
bool sameAccessKey(std::string_view given, std::string_view key);

/// Reads the key of an Authorization header's value: "Bearer KEY" (the scheme in any case);
/// gives "" for any other form.
std::string_view bearerToken(std::string_view authorization);

}  // namespace sonarix
