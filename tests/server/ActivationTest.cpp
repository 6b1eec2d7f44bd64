#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SearchServer.h"
#include "ServerProcess.h"
#include "TestLibrary.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;

constexpr const char* kStandInLine =
    "В вашей папке музыки пока нет песен: показаны песни из примера.";

// The services started here read their configuration, keep their index and find their music in
// folders of the test's own, never the user's.
class ActivationTest : public ::testing::Test {
 protected:
  ActivationTest() : scratch_("activation") {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path home() const { return scratch_.path() / "home"; }
  std::filesystem::path runtime() const { return scratch_.path() / "run"; }
  std::filesystem::path userSocket() const { return runtime() / "sonarix" / "search.sock"; }

  homenet::ProcessOptions privateFolders(bool withRuntime = false) const {
    homenet::ProcessOptions options;
    options.environment = {{"HOME", home().string()},
                           {"XDG_CONFIG_HOME", (home() / ".config").string()},
                           {"XDG_CACHE_HOME", (home() / ".cache").string()}};
    if (withRuntime) {
      options.environment.emplace_back("XDG_RUNTIME_DIR", runtime().string());
    } else {
      options.unset = {"XDG_RUNTIME_DIR"};
    }
    return options;
  }

  testing::ScratchFolder scratch_;
};

// Makes a listening socket as systemd's socket unit does: TCP on loopback, or Unix at the path.
int listeningSocket(const std::filesystem::path& unixPath, int& port) {
  return unixPath.empty() ? testing::listenOnLoopback(port)
                          : testing::listenOnUnixSocket(unixPath.string());
}

int connectTo(const std::filesystem::path& unixPath, int port) {
  return unixPath.empty() ? testing::openLoopbackConnection(port)
                          : testing::openUnixConnection(unixPath.string());
}

// systemd-socket-activate waits on the socket the test keeps, as systemd keeps a socket unit's,
// and starts the service at the first connection; the service answers, stops after its idle time
// while the socket stays, and the next connection starts it again.
TEST_F(ActivationTest, TheFirstConnectionStartsTheServiceWhichEndsWhenIdleAndStartsAgain) {
  for (const bool unixSocket : {false, true}) {
    SCOPED_TRACE(unixSocket ? "Unix socket" : "TCP");
    const std::filesystem::path path = unixSocket ? runtime() / "activation.sock" : "";
    int port = 0;
    const int listener = listeningSocket(path, port);
    ASSERT_GE(listener, 0);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      homenet::ProcessOptions options = privateFolders();
      options.systemdSockets = {listener};
      ServerProcess activator({SONARIX_SERVER_PATH, "--idle-exit", "1"}, "systemd-socket-activate",
                              options);
      ASSERT_TRUE(activator.lineWith("Listening on"));
      const int connection = connectTo(path, port);
      ASSERT_GE(connection, 0);
      ASSERT_TRUE(activator.lineWith("Communication attempt"));
      const testing::RawResponse response = testing::rawExchangeOn(
          connection, "GET /search.php?searchtype=songname&words=" + encodeWindows1251("Калинка") +
                          " HTTP/1.0\r\n\r\n");
      EXPECT_EQ(response.status, 200);
      EXPECT_NE(response.body.find(encodeWindows1251("Калинка")), std::string::npos);
      // Through the Unix socket the links name the program's own address.
      const std::string links = unixSocket ? "http://" + std::string(kSearchServerHost) + "/"
                                           : "http://localhost:" + std::to_string(port) + "/";
      EXPECT_NE(response.body.find(links), std::string::npos) << links;
      EXPECT_TRUE(activator.lineWith("(from systemd)"));
      EXPECT_TRUE(activator.lineWith("no connection for 1 s, stopping"));
      EXPECT_EQ(activator.waitForExit(), 0);
    }
    ::close(listener);
  }
}

// By hand the service binds the user's runtime socket itself beside loopback TCP: a socket file
// that no service answers on is replaced, a live service's and anything else are left alone.
TEST_F(ActivationTest, ByHandTheServiceTakesTheRuntimeSocketUnlessALiveServiceHasIt) {
  enum class Before { Nothing, StaleSocket, LiveSocket, File };
  const struct {
    Before before;
    bool takes;
    const char* error;
  } cases[] = {
      {Before::Nothing, true, nullptr},
      {Before::StaleSocket, true, nullptr},
      {Before::LiveSocket, false, "a service answers on"},
      {Before::File, false, "is there and is no socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    std::filesystem::remove_all(userSocket().parent_path());
    int unused = 0;
    int held = -1;
    if (c.before == Before::StaleSocket || c.before == Before::LiveSocket)
      held = listeningSocket(userSocket(), unused);
    if (c.before == Before::StaleSocket) {
      ::close(held);  // The file stays, and no one listens on it.
      held = -1;
    }
    if (c.before == Before::File) testing::writeText(userSocket(), "not a socket\n");

    ServerProcess server({"--port", "0", "--quiet"}, SONARIX_SERVER_PATH, privateFolders(true));
    if (c.error) {
      ASSERT_TRUE(server.lineWith(c.error));
    }
    const int port = server.listeningPort();
    ASSERT_GT(port, 0) << "the service goes on over TCP";
    EXPECT_EQ(testing::rawGet(port, "/").status, 200);
    struct stat info {};
    if (c.takes) {
      ASSERT_EQ(::stat(userSocket().c_str(), &info), 0);
      EXPECT_TRUE(S_ISSOCK(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      ASSERT_EQ(::stat(userSocket().parent_path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      const testing::RawResponse response =
          testing::rawExchangeOn(testing::openUnixConnection(userSocket().string()),
                                 "GET / HTTP/1.1\r\nHost: " + std::string(kSearchServerHost) +
                                     "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(response.status, 200);
      EXPECT_NE(response.body.find("http://" + std::string(kSearchServerHost) + "/"),
                std::string::npos);
    } else if (c.before == Before::LiveSocket) {
      // The live service's socket is still the one it listens on.
      const int client = testing::openUnixConnection(userSocket().string());
      ASSERT_GE(client, 0);
      const int accepted = ::accept(held, nullptr, nullptr);
      EXPECT_GE(accepted, 0);
      ::close(accepted);
      ::close(client);
    } else {
      ASSERT_EQ(::lstat(userSocket().c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
    }
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
    // The service takes its own socket file with it, and only its own.
    EXPECT_EQ(std::filesystem::exists(userSocket()), !c.takes);
    if (held >= 0) ::close(held);
  }
}

// Told of no folders, the service serves the music folder that user-dirs.dirs names and
// ~/Songbooks, with the demo catalogue and one line about it while they hold no songs.
TEST_F(ActivationTest, ServesTheUsersOwnFoldersAndTheDemoWhileTheyHoldNothing) {
  const std::filesystem::path music = home() / "Моя музыка";
  const std::filesystem::path songbooks = home() / "Songbooks";
  std::filesystem::create_directories(music);
  std::filesystem::create_directories(songbooks);
  testing::writeText(home() / ".config" / "user-dirs.dirs",
                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Моя музыка\"\n");
  ServerProcess server({"--port", "0", "--quiet"}, SONARIX_SERVER_PATH, privateFolders());
  const std::optional<std::string> start = server.nextLine();
  ASSERT_TRUE(start);
  EXPECT_NE(start->find(" songs built in while the library's index holds none, listening on "),
            std::string::npos)
      << *start;
  const int port = std::stoi(start->substr(start->find("127.0.0.1:") + 10));
  ASSERT_TRUE(server.lineWith("library scanned"));
  const std::string line = encodeWindows1251(kStandInLine);
  const testing::RawResponse demo = testing::rawGet(port, "/");
  EXPECT_NE(demo.body.find(line), std::string::npos);
  EXPECT_NE(demo.body.find(encodeWindows1251("Калинка")), std::string::npos);
  const testing::RawResponse demoSearch = testing::rawGet(
      port, "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка"));
  EXPECT_NE(demoSearch.body.find(line), std::string::npos);
  EXPECT_NE(demoSearch.body.find(encodeWindows1251("Калинка")), std::string::npos);

  testing::makeAudioFile(music / "song.mp3", {"Песня о ветре", "Ветер", "", ""});
  testing::writeText(songbooks / "book.cho",
                     "{title: Проба}\n{artist: Тестовый хор}\n[Am]Строка\n");
  ASSERT_TRUE(server.lineWith("2 files"));
  const testing::RawResponse own = testing::rawGet(port, "/");
  EXPECT_EQ(own.body.find(line), std::string::npos);
  EXPECT_NE(own.body.find(encodeWindows1251("Песня о ветре")), std::string::npos);
  EXPECT_NE(own.body.find(encodeWindows1251("Проба")), std::string::npos);
  EXPECT_EQ(own.body.find(encodeWindows1251("Калинка")), std::string::npos);
  const testing::RawResponse ownSearch = testing::rawGet(
      port, "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка"));
  EXPECT_EQ(ownSearch.body.find(line), std::string::npos);
  server.sendSignal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0);
}

}  // namespace
}  // namespace sonarix
