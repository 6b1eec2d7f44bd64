#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sonarix {

/// Announces the shared service on the home network through Avahi (DNS-SD): service type
/// _sonarix._tcp, the shared listener's port, TXT "path=/search.php". On a name collision it takes
/// the name Avahi suggests ("… #2"). Without a running avahi-daemon it logs one line and
/// announces nothing; the service serves all the same. Avahi's own thread runs it.
class Announcement final {
 public:
  using Log = std::function<void(std::string_view)>;

  Announcement(std::string name, int port, Log log);
  ~Announcement();
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  /// Gives the DNS-SD service type.
  static constexpr const char* kServiceType = "_sonarix._tcp";

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// Returns the name a service is announced under by default: "Sonarix на HOSTNAME".
std::string defaultServiceName(std::string_view hostName);

}  // namespace sonarix
