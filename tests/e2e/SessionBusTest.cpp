// A test's session bus starts only the services the test names, whatever the
// machine has installed: a desktop portal, a keyring or KDE's daemons asked for
// by a panel's toolkit must not come up in a test's desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness/SessionBus.h"
#include "e2e/harness/TempDir.h"

namespace sonarix::e2e {
namespace {

// Lists the names the bus would start a service for (besides its own).
std::vector<std::string> activatable(const SessionBus& bus) {
  const auto answer =
      bus.busctl({"--json=short", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus", "ListActivatableNames"});
  EXPECT_TRUE(answer.has_value()) << "the bus did not answer";
  std::vector<std::string> names;
  if (!answer) return names;
  for (std::size_t at = answer->find('"'); at != std::string::npos;
       at = answer->find('"', at + 1)) {
    const auto end = answer->find('"', at + 1);
    const std::string word = answer->substr(at + 1, end - at - 1);
    if (word.find('.') != std::string::npos && word != "org.freedesktop.DBus")
      names.push_back(word);
    at = end;
  }
  return names;
}

TEST(SessionBus, StartsNoServiceUnlessTheTestNamesIt) {
  TempDir logs;
  const SessionBus bare((logs.path() / "bare.log").string());
  EXPECT_EQ(activatable(bare), std::vector<std::string>{});
  // The machine has this service, which a bare bus must not start.
  const auto portal =
      bare.busctl({"call", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   "org.freedesktop.DBus.Peer", "Ping"});
  EXPECT_FALSE(portal.has_value());

  const SessionBus xfce((logs.path() / "xfce.log").string(), {}, {"org.xfce.Xfconf"});
  EXPECT_EQ(activatable(xfce), std::vector<std::string>{"org.xfce.Xfconf"});
}

TEST(SessionBus, RefusesAServiceTheMachineDoesNotHave) {
  TempDir logs;
  EXPECT_THROW(SessionBus((logs.path() / "bus.log").string(), {}, {"org.example.NoSuchService"}),
               std::runtime_error);
}

}  // namespace
}  // namespace sonarix::e2e
