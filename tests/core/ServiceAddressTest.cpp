/*
 * Pins down which address texts parseServiceAddress takes and what it reads from them. One table
 * lists accepted texts with the host, kind, port and loopback flag expected from the resulting
 * ServiceAddress; the other lists texts that must give an empty optional. The last test feeds the
 * built-in kSearchServerHost through the same parser, so a change to that constant or to the
 * grammar that breaks their agreement shows up here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "SearchServer.h"
#include "ServiceAddress.h"

namespace sonarix {
namespace {

using Kind = ServiceAddress::HostKind;

TEST(parseServiceAddress, Accepts) {
  const struct {
    std::string_view text;
    // An IPv6 host is expected without the brackets it is typed in: "[::1]:8053" gives "::1".
    // Letter case stays as typed, so "LocalHost" is not lowered.
    std::string_view host;
    Kind kind;
    // A text without a port gives 80. Leading zeros are dropped from the number, so "host:08053"
    // gives 8053.
    int port;
    bool loopback;
  } cases[] = {
      {"localhost:8053", "localhost", Kind::Name, 8053, true},
      {"LocalHost", "LocalHost", Kind::Name, 80, true},
      {"music.localhost:1", "music.localhost", Kind::Name, 1, true},
      {"localhost.example", "localhost.example", Kind::Name, 80, false},
      {"kitchen.local:8053", "kitchen.local", Kind::Name, 8053, false},
      {"my_box-2.home.arpa:65535", "my_box-2.home.arpa", Kind::Name, 65535, false},
      {"a", "a", Kind::Name, 80, false},
      {"1e100.net", "1e100.net", Kind::Name, 80, false},
      {"1.2.3.4x", "1.2.3.4x", Kind::Name, 80, false},
      {"host.0x", "host.0x", Kind::Name, 80, false},
      {"host.0xg", "host.0xg", Kind::Name, 80, false},
      {"127.0.0.1:8053", "127.0.0.1", Kind::Ipv4, 8053, true},
      {"127.255.3.4", "127.255.3.4", Kind::Ipv4, 80, true},
      {"0.0.0.0", "0.0.0.0", Kind::Ipv4, 80, false},
      {"192.168.1.20:8053", "192.168.1.20", Kind::Ipv4, 8053, false},
      {"128.0.0.1", "128.0.0.1", Kind::Ipv4, 80, false},
      {"[::1]:8053", "::1", Kind::Ipv6, 8053, true},
      {"[0:0:0:0:0:0:0:1]", "0:0:0:0:0:0:0:1", Kind::Ipv6, 80, true},
      {"[::0:1]", "::0:1", Kind::Ipv6, 80, true},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", Kind::Ipv6, 80, true},
      {"[::ffff:10.0.0.1]", "::ffff:10.0.0.1", Kind::Ipv6, 80, false},
      {"[::]", "::", Kind::Ipv6, 80, false},
      {"[::2]", "::2", Kind::Ipv6, 80, false},
      {"[1::]", "1::", Kind::Ipv6, 80, false},
      {"[fe80::1:2:3:4]:8053", "fe80::1:2:3:4", Kind::Ipv6, 8053, false},
      {"[FD00:1:2:3:4:5:6:7]", "FD00:1:2:3:4:5:6:7", Kind::Ipv6, 80, false},
      {"[1:2:3:4:5:6:7::]", "1:2:3:4:5:6:7::", Kind::Ipv6, 80, false},
      {"host:08053", "host", Kind::Name, 8053, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const std::optional<ServiceAddress> address = parseServiceAddress(c.text);
    // The optional is dereferenced below, so a refused text has to end the test here.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host(), c.host);
    EXPECT_EQ(address->hostKind(), c.kind);
    EXPECT_EQ(address->port(), c.port);
    EXPECT_EQ(address->isLoopback(), c.loopback);
    // The authority is not rebuilt from the parts: "LocalHost" gains no ":80" and "host:08053"
    // keeps its zero.
    EXPECT_EQ(address->authority(), c.text) << "as typed";
  }
}

TEST(parseServiceAddress, Refuses) {
  // One character over the 63 that a DNS label may have.
  const std::string longLabel(64, 'a');
  const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                               std::string(63, 'c') + "." + std::string(63, 'd');  // 255
  const std::string cases[] = {
      "",
      " localhost:8053",
      "localhost:8053 ",
      "local host",
      "http://localhost:8053",
      "localhost:8053/search.php",
      "user@localhost",
      "localhost:",
      "localhost:0",
      "localhost:65536",
      "localhost:123456",
      "localhost:+80",
      "localhost:-1",
      "localhost:8o",
      "localhost:80:81",
      ":8053",
      "-host",
      "host-",
      "a..b",
      ".host",
      "host.",
      "host.123",
      "8053",
      "256.0.0.1",
      "1.2.3",
      "1.2.3.4.5",
      "01.2.3.4",
      "1.2.3.0x4",
      "host.0XFF",
      "0x7f000001",
      "\xD0\xBC\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0.local",  // музыка.local
      "::1",
      "[::1",
      "[::1]8053",
      "[::1]:",
      "[127.0.0.1]",
      "[localhost]",
      "[]",
      "[:::]",
      "[1:::2]",
      "[:1]",
      "[1:]",
      "[1::2::3]",
      "[1:2:3:4:5:6:7:8:9]",
      "[1:2:3:4:5:6:7]",
      "[1:2:3:4:5:6:7:8::]",
      "[12345::]",
      "[fe80::1%eth0]",
      "[fe80::1%25eth0]",
      "[::ffff:256.0.0.1]",
      "[1:2:3:4:5:6:7:1.2.3.4]",
      longLabel,
      longName.substr(0, 254) + "e",
  };
  // The views point into the strings of the array, which outlives the loop.
  for (std::string_view text : cases) EXPECT_FALSE(parseServiceAddress(text).has_value()) << text;
  // The first three labels and their dots take 192 characters, which leaves 61 for the last. No
  // label is too long, so the total length alone is on trial, at its upper limit.
  EXPECT_TRUE(parseServiceAddress(longName.substr(0, 253)).has_value()) << "253 characters";
}

TEST(parseServiceAddress, TheBuiltInServiceIsALoopbackOne) {
  const std::optional<ServiceAddress> address = parseServiceAddress(kSearchServerHost);
  ASSERT_TRUE(address.has_value());
  EXPECT_TRUE(address->isLoopback());
  EXPECT_EQ(address->authority(), kSearchServerHost);
}

}  // namespace
}  // namespace sonarix
