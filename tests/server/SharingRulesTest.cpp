/*
 * Checks the rules by which the server decides which addresses count as home, which key to accept,
 * which host to put in links and which folder holds the music. The tests run tables of input and
 * expected results through the functions, with no service running; the test of the key file works
 * on disk, in a scratch folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "AccessKey.h"
#include "AddressRange.h"
#include "LinkHosts.h"
#include "SearchServer.h"
#include "TestLibrary.h"
#include "XdgFolders.h"

namespace sonarix {
namespace {

// Text that does not parse gives false as well, so a row that expects false needs a well-formed
// address to prove something.
bool allowedByDefault(std::string_view address) {
  const std::optional<IpAddress> parsed = parseIpAddress(address);
  if (!parsed) return false;
  for (const AddressRange& range : homeAddressRanges())
    if (range.contains(*parsed)) return true;
  return false;
}

TEST(AddressRange, HomeRangesHoldLoopbackPrivateAndLinkLocalPeersOnly) {
  const struct {
    std::string_view address;
    bool home;
  } cases[] = {
      {"127.0.0.1", true},    {"127.255.1.2", true},        {"::1", true},
      {"10.1.2.3", true},     {"172.16.0.1", true},         {"172.31.255.255", true},
      {"172.32.0.1", false},  {"172.15.255.255", false},    {"192.168.77.2", true},
      {"192.169.0.1", false}, {"169.254.10.1", true},       {"fe80::1", true},
      {"[fe80::1]", true},    {"fd12:3456::1", true},       {"fc00::1", true},
      {"fe00::1", false},     {"203.0.113.2", false},       {"8.8.8.8", false},
      {"2001:db8::1", false}, {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowedByDefault(c.address), c.home) << c.address;
}

TEST(AddressRange, ReadsRangesAndRefusesOthers) {
  const struct {
    std::string_view range;
    std::string_view inside;
    std::string_view outside;
  } cases[] = {
      {"203.0.113.0/24", "203.0.113.200", "203.0.114.1"},
      {"198.51.100.7", "198.51.100.7", "198.51.100.8"},
      {"198.51.100.7/32", "198.51.100.7", "198.51.100.6"},
      {"0.0.0.0/0", "8.8.8.8", "2001:db8::1"},
      {"2001:db8::/32", "2001:db8:ffff::1", "2001:db9::1"},
      {"2001:db8::/33", "2001:db8:7fff::1", "2001:db8:8000::1"},
      {"100.64.0.0/10", "100.127.255.255", "100.128.0.0"},
  };
  for (const auto& c : cases) {
    const std::optional<AddressRange> range = parseAddressRange(c.range);
    ASSERT_TRUE(range) << c.range;
    EXPECT_TRUE(range->contains(*parseIpAddress(c.inside))) << c.range << " " << c.inside;
    EXPECT_FALSE(range->contains(*parseIpAddress(c.outside))) << c.range << " " << c.outside;
  }
  // Refused are prefixes longer than the address, 32 or 128 bits, and those that are missing,
  // signed or followed by other characters.
  for (const std::string_view bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0/8", "::/129",
                                     "host.example/8", "10.0.0.0/8x", "10.0.0.0/-1"})
    EXPECT_FALSE(parseAddressRange(bad)) << bad;
}

TEST(AccessKey, ReadsTheBearerTokenAndComparesWholeKeys) {
  // The scheme is matched in any case and blanks around the token are dropped, but at least one
  // must part the two. An empty result means no token.
  const struct {
    std::string_view header;
    std::string_view token;
  } tokens[] = {
      {"Bearer abc", "abc"},
      {"bearer abc", "abc"},
      {"BEARER  abc ", "abc"},
      {"Basic abc", ""},
      {"Bearerabc", ""},
      {"Bearer", ""},
      {"", ""},
      {" Bearer\tabc", "abc"},
  };
  for (const auto& c : tokens) EXPECT_EQ(bearerToken(c.header), c.token) << c.header;

  const std::string key(64, 'a');
  EXPECT_TRUE(sameAccessKey(key, key));
  // The wrong keys are one character shorter, one longer, and different in the last character
  // alone, so comparing just a part would not pass.
  EXPECT_FALSE(sameAccessKey(key.substr(1), key));
  EXPECT_FALSE(sameAccessKey(key + "a", key));
  EXPECT_FALSE(sameAccessKey(std::string(63, 'a') + "b", key));
  EXPECT_FALSE(sameAccessKey("", key));
  // bearerToken() gives an empty string when there is no token, so two empty strings must not
  // count as a match.
  EXPECT_FALSE(sameAccessKey("", "")) << "no key is no key to match";
}

TEST(AccessKey, IsMadeOnceIntoAFileOfTheUsersAloneAndNeverThroughALink) {
  testing::ScratchFolder scratch("access-key");
  const std::filesystem::path file = scratch.path() / "config" / "sonarix-server" / "key";
  const AccessKey made = readOrMakeAccessKey(file);
  ASSERT_TRUE(made.error.empty()) << made.error;
  EXPECT_TRUE(made.made);
  EXPECT_EQ(made.key.size(), 64u);
  EXPECT_EQ(made.key.find_first_not_of("0123456789abcdef"), std::string::npos) << made.key;
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: here read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const AccessKey again = readOrMakeAccessKey(file);
  EXPECT_TRUE(again.error.empty()) << again.error;
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.key, made.key);
  EXPECT_NE(readOrMakeAccessKey(scratch.path() / "other" / "sonarix-server" / "key").key, made.key);

  // A link at the key file's name is neither read nor written through.
  const std::filesystem::path linked = scratch.path() / "linked" / "sonarix-server" / "key";
  std::filesystem::create_directories(linked.parent_path());
  std::filesystem::create_symlink(file, linked);
  EXPECT_FALSE(readOrMakeAccessKey(linked).error.empty());
  const std::filesystem::path dangling = scratch.path() / "dangling" / "sonarix-server" / "key";
  std::filesystem::create_directories(dangling.parent_path());
  // The target does not exist, so creating the key through the link would make the file "planted";
  // the last check shows that it did not appear.
  std::filesystem::create_symlink(scratch.path() / "planted", dangling);
  EXPECT_FALSE(readOrMakeAccessKey(dangling).error.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "planted"));
}

TEST(LinkHosts, FollowTheHostAskedWhenTheServiceAnswersAsIt) {
  // Links repeat the asked host when it is this machine's name or the address the request came in
  // on, with the matching port; otherwise they fall back to localhost:8053. So alpha.local falls
  // back with port 8054 or with none. Names come back in small letters, and the place called local
  // gets kSearchServerHost in both its rows.
  const LinkHosts hosts("localhost:8053", "", "alpha");
  const RequestPlace shared{false, "192.168.77.1", 8053, false};
  const RequestPlace loopback{false, "127.0.0.1", 8053, true};
  const RequestPlace v6{false, "[fe80::1]", 8053, false};
  const RequestPlace local{true, "", 0, false};
  const struct {
    std::string_view host;
    const RequestPlace& place;
    std::string_view links;
  } cases[] = {
      {"192.168.77.1:8053", shared, "192.168.77.1:8053"},
      {"alpha.local:8053", shared, "alpha.local:8053"},
      {"ALPHA:8053", shared, "alpha:8053"},
      {"alpha.local", shared, "localhost:8053"},
      {"alpha.local:8054", shared, "localhost:8053"},
      {"alpha.local:80x", shared, "localhost:8053"},
      {"192.168.77.9:8053", shared, "localhost:8053"},
      {"evil.example:8053", shared, "localhost:8053"},
      {"localhost:8053", shared, "localhost:8053"},
      {"localhost:8053", loopback, "localhost:8053"},
      {"127.0.0.1:8053", loopback, "127.0.0.1:8053"},
      {"[fe80::1]:8053", v6, "[fe80::1]:8053"},
      {"", shared, "localhost:8053"},
      {"localhost:8053", local, kSearchServerHost},
      {"alpha.local:8053", local, kSearchServerHost},
  };
  for (const auto& c : cases) EXPECT_EQ(hosts.forRequest(c.host, c.place), c.links) << c.host;

  // A configured name becomes the fallback and also serves the local place, but the address a
  // request came in on is still repeated.
  const LinkHosts named("localhost:8053", "music.test", "");
  EXPECT_EQ(named.forRequest("music.test", shared), "music.test");
  EXPECT_EQ(named.forRequest("music.test", local), "music.test");
  EXPECT_EQ(named.forRequest("other:8053", shared), "music.test");
  EXPECT_EQ(named.forRequest("192.168.77.1:8053", shared), "192.168.77.1:8053");
}

TEST(UserDirs, NameTheMusicFolder) {
  const std::filesystem::path home = "/home/user";
  // An empty path and no value differ: the first comes from a setting that names the home folder
  // itself, the second from a missing line or from an unquoted or relative value. XDG_MUSIC_DIRS
  // must not be taken for the shorter name.
  const struct {
    std::string_view text;
    std::optional<std::filesystem::path> music;
  } cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home / "Music"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Музыка\"\n",
       home / "Музыка"},
      {"XDG_MUSIC_DIR=\"/srv/music/\"", std::filesystem::path("/srv/music")},
      {"XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\"\"\n", home / "My \"Songs\""},
      {"  XDG_MUSIC_DIR = \"$HOME/Music\"  \r\n", home / "Music"},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", std::filesystem::path()},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", std::filesystem::path()},
      {"XDG_MUSIC_DIR=\"relative/Music\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=$HOME/Music\n", std::nullopt},
      {"XDG_MUSIC_DIRS=\"$HOME/Music\"\n", std::nullopt},
      {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(musicFolderOfUserDirs(c.text, home), c.music) << c.text;
}

}  // namespace
}  // namespace sonarix
