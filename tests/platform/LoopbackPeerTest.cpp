// Which addresses are loopback ones, and whose socket the kernel's table of TCP
// sockets names for a connection: tables in the kernel's own form.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "support/OtherUsersListener.h"

namespace sonarix {
namespace {

TEST(LoopbackPeer, LoopbackAddressesAreTheLoopbackNetworkAndItsIpv6Forms) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.2", true},
      {"127.255.255.254", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"0.0.0.0", false},
      {"::", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"192.168.1.10", false},
      {"fe80::1", false},
      {"localhost", false},
      {"", false},
      {"127.0.0.1:80", false},
      {"[::1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackAddress(c.address), c.loopback) << c.address;
}

// The column titles and the rows of /proc/net/tcp as the kernel writes them,
// on a machine that keeps its numbers with the lowest byte first.
std::string tcpTable(const std::string& rows) {
  return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n" +
         rows;
}

std::string row(const std::string& local, const std::string& remote, const char* state,
                unsigned uid) {
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
         "        0 12345 1 "
         "0000000000000000 20 4 30 10 -1\n";
}

TEST(LoopbackPeer, TheOwnersOfAConnectionAreItsServerSidesEntries) {
  const unsigned one = 1;
  if (*reinterpret_cast<const unsigned char*>(&one) != 1)
    GTEST_SKIP() << "the rows are written lowest byte first";
  // The server listens on 127.0.0.1:8053 (1F75), the client is 127.0.0.1:40000 (9C40).
  const std::string server = "0100007F:1F75";
  const std::string client = "0100007F:9C40";
  const SocketEnd serverEnd{"127.0.0.1", 8053};
  const SocketEnd clientEnd{"127.0.0.1", 40000};
  const struct {
    const char* name;
    std::string rows;
    std::vector<unsigned> owners;
  } cases[] = {
      {"accepted", row(server, client, "01", 1000) + row(client, server, "01", 1001), {1000}},
      {"not accepted yet", row(server, client, "03", 65534), {65534}},
      {"the listener's entry is no connection", row(server, "00000000:0000", "0A", 1000), {}},
      {"the client's own entry is not the server's", row(client, server, "01", 1001), {}},
      {"an old connection in TIME_WAIT tells no owner", row(server, client, "06", 0), {}},
      {"another client's connection", row(server, "0100007F:9C41", "01", 1000), {}},
      {"two entries", row(server, client, "06", 0) + row(server, client, "01", 1000), {1000}},
      {"lower-case digits", row("0100007f:1f75", "0100007f:9c40", "01", 7), {7}},
      {"a line cut short", "   0: " + server + " " + client + " 01\n", {}},
  };
  for (const auto& c : cases) {
    std::istringstream table(tcpTable(c.rows));
    const auto owners = connectionOwners(table, serverEnd, clientEnd, false);
    ASSERT_TRUE(owners) << c.name;
    EXPECT_EQ(*owners, c.owners) << c.name;
  }
}

TEST(LoopbackPeer, Ipv6EntriesAreReadInTheirOwnTable) {
  const unsigned one = 1;
  if (*reinterpret_cast<const unsigned char*>(&one) != 1)
    GTEST_SKIP() << "the rows are written lowest byte first";
  // ::1 port 8053, and ::ffff:127.0.0.1 port 40000, as /proc/net/tcp6 writes them.
  const std::string server = "00000000000000000000000001000000:1F75";
  const std::string client = "0000000000000000FFFF00000100007F:9C40";
  std::istringstream table(tcpTable(row(server, client, "01", 1000)));
  const auto owners = connectionOwners(table, {"::1", 8053}, {"::ffff:127.0.0.1", 40000}, true);
  ASSERT_TRUE(owners);
  EXPECT_EQ(*owners, std::vector<unsigned>{1000});
  std::istringstream empty(tcpTable(""));
  EXPECT_FALSE(connectionOwners(empty, {"::1", 8053}, {"127.0.0.1", 1}, true))
      << "an IPv4 end in tcp6";
  EXPECT_FALSE(connectionOwners(empty, {"127.0.0.1", 8053}, {"::1", 1}, false))
      << "an IPv6 end in tcp";
  EXPECT_FALSE(connectionOwners(empty, {"localhost", 8053}, {"::1", 1}, true)) << "a name";
  EXPECT_FALSE(connectionOwners(empty, {"::1", 65536}, {"::1", 1}, true)) << "a port out of range";
}

// A connection of this process's own on this machine: the exact lookup and
// the kernel's table both find its server end ours, before the server has
// accepted it and after; a connection that does not exist has no owner that
// could be ours.
TEST(LoopbackPeer, OurOwnServerIsOursByTheLookupAndByTheTable) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  sockaddr_in own{};
  length = sizeof own;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length), 0);
  const SocketEnd ours{"127.0.0.1", ntohs(own.sin_port)};
  const SocketEnd theirs{"127.0.0.1", port};
  const auto byTable = [&] {
    std::ifstream table("/proc/net/tcp");
    return connectionOwners(table, theirs, ours, false);
  };

  int accepted = -1;
  for (const char* when : {"before the server accepts", "once accepted"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(serverOwnerByLookup(ours, theirs), unsigned(::getuid()));
    // The kernel may list a connection twice while its table changes under the
    // read: every entry of it must be ours, and there must be one.
    const auto owners = byTable();
    ASSERT_TRUE(owners.has_value());
    EXPECT_FALSE(owners->empty());
    for (const unsigned owner : owners.value_or(std::vector<unsigned>{}))
      EXPECT_EQ(owner, unsigned(::getuid()));
    EXPECT_TRUE(serverIsOurs(ours, theirs));
    if (accepted < 0) accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
  }
  const SocketEnd nobody{"127.0.0.1", ours.port == 1 ? 2 : 1};
  EXPECT_EQ(serverOwnerByLookup(nobody, theirs), std::nullopt) << "no such connection";
  EXPECT_FALSE(serverIsOurs(nobody, theirs)) << "no such connection";
  EXPECT_FALSE(serverIsOurs(ours, {"not an address", port}));
  for (const int fd : {accepted, client, listener}) ::close(fd);
}

// A connection to a listener of another user: both ways name that user.
TEST(LoopbackPeer, AnotherUsersServerIsTheirsByTheLookupAndByTheTable) {
  if (!test::OtherUsersListener::possible())
    GTEST_SKIP() << "starting a listener as another user takes root";
  test::OtherUsersListener squatter(SONARIX_TEST_LISTENER_PROGRAM, "127.0.0.1", 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(squatter.port()));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  sockaddr_in own{};
  socklen_t length = sizeof own;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length), 0);
  const SocketEnd ours{"127.0.0.1", ntohs(own.sin_port)};
  const SocketEnd theirs{"127.0.0.1", squatter.port()};
  EXPECT_EQ(serverOwnerByLookup(ours, theirs), test::OtherUsersListener::kUser);
  std::ifstream table("/proc/net/tcp");
  EXPECT_EQ(connectionOwners(table, theirs, ours, false),
            std::vector<unsigned>{test::OtherUsersListener::kUser});
  EXPECT_FALSE(serverIsOurs(ours, theirs));
  ::close(client);
  EXPECT_EQ(squatter.nextConnection(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace sonarix
