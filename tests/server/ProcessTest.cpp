#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestLibrary.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;

// The services started here read their configuration and keep their index in folders of
// the test's own, never the user's; they find no music folder and no runtime folder of the
// user's either.
class PrivateFolders final : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<testing::ScratchFolder>("process");
    setenv("XDG_CONFIG_HOME", (scratch_->path() / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch_->path() / "cache").c_str(), 1);
    std::filesystem::create_directories(scratch_->path() / "home");
    setenv("HOME", (scratch_->path() / "home").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override { scratch_.reset(); }
  static const std::filesystem::path& path() { return scratch_->path(); }

 private:
  static inline std::unique_ptr<testing::ScratchFolder> scratch_;
};
const auto* const kPrivateFolders = ::testing::AddGlobalTestEnvironment(new PrivateFolders);

using testing::ServerProcess;

TEST(ServerProcess, ServesLogsEachRequestAndStopsCleanlyOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerProcess server({"--port", "0", "--public-host", "music.test"});
    const int port = server.listeningPort();
    ASSERT_GT(port, 0);
    const std::string target =
        "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка");
    const testing::RawResponse response = testing::rawGet(port, target);
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("http://music.test/chords/"), std::string::npos);

    const std::optional<std::string> logged = server.nextLine();
    ASSERT_TRUE(logged);
    EXPECT_NE(
        logged->find("127.0.0.1 \"GET "
                     "/search.php?searchtype=songname&words=\\xCA\\xE0\\xEB\\xE8\\xED\\xEA\\xE0 "
                     "HTTP/1.0\" 200 "),
        std::string::npos)
        << *logged;

    server.sendSignal(signal);
    EXPECT_EQ(server.waitForExit(), 0);
  }
}

TEST(ServerProcess, QuietStartAndBadArguments) {
  {
    ServerProcess server({"--port", "0", "--quiet"});
    const int port = server.listeningPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(testing::rawGet(port, "/").status, 200);
    EXPECT_FALSE(server.nextLine(300ms)) << "no request lines";
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
  }
  {
    ServerProcess server({"--port", "http"});
    EXPECT_EQ(server.waitForExit(), 2);
  }
  {
    ServerProcess server({"--catalogue", "/nonexistent/songs.cho", "--port", "0"});
    EXPECT_EQ(server.waitForExit(), 1);
  }
}

TEST(ServerProcess, ServesASongsFileGivenOnTheCommandLine) {
  const std::string path = ::testing::TempDir() + "sonarix-songs.cho";
  std::ofstream(path) << "{title: Проба}\n{artist: Тестовый хор}\n[Am]Одна строка\n";
  ServerProcess server({"--port", "0", "--quiet", "--catalogue", path});
  const int port = server.listeningPort();
  ASSERT_GT(port, 0);
  const testing::RawResponse response = testing::rawGet(
      port, "/search.php?searchtype=singername&words=" + encodeWindows1251("тестовый"));
  EXPECT_NE(response.body.find(encodeWindows1251("Проба")), std::string::npos);
  server.sendSignal(SIGTERM);
  EXPECT_EQ(server.waitForExit(), 0);
}

// The service as cmake --install puts it into a prefix serves the songs file installed beside
// it; run from the build tree, where there is none, it serves the demo catalogue built in.
TEST(ServerProcess, ServesTheInstalledSongsFileByDefault) {
  const struct {
    const char* program;
    std::string catalogue;
  } cases[] = {
      // The service names the file by the path it found itself at, which has no symbolic links.
      {SONARIX_INSTALLED_SERVER,
       "from " + std::filesystem::canonical(SONARIX_INSTALLED_SONGS_FILE).string()},
      {SONARIX_SERVER_PATH, "built in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ServerProcess server({"--port", "0"}, c.program);
    const std::optional<std::string> line = server.nextLine();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(" songs " + c.catalogue + ", listening on "), std::string::npos) << *line;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
        << *line;
    const testing::RawResponse response = testing::rawGet(
        std::stoi(m[1]), "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка"));
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find(encodeWindows1251("Калинка")), std::string::npos);
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
  }
}

// Waits for a line holding the text; the lines before it are skipped.
std::optional<std::string> lineWith(ServerProcess& server, const std::string& text) {
  return server.lineWith(text, 20s);
}

TEST(ServerProcess, ServesALibraryKeepsItsIndexAndRescansOnSighup) {
  testing::ScratchFolder library("process-library");
  testing::makeAudioFile(library.path() / "music" / "song.mp3",
                         {"Песня о ветре", "Ветер", "", "ветер в поле"});
  testing::writeText(library.path() / "books" / "book.cho",
                     "{title: Проба}\n{artist: Тестовый хор}\n[Am]Строка\n");
  const std::string music = (library.path() / "music").string();
  const std::string books = (library.path() / "books").string();
  {
    ServerProcess server({"--port", "0", "--quiet", "--music", music, "--songbook", books});
    const int port = server.listeningPort();
    ASSERT_GT(port, 0);
    const std::optional<std::string> scanned = lineWith(server, "library scanned");
    ASSERT_TRUE(scanned);
    EXPECT_NE(scanned->find("2 files, 2 new"), std::string::npos) << *scanned;
    const testing::RawResponse response =
        testing::rawGet(port, "/search.php?searchtype=words&searchwhat=mp3&words=" +
                                  encodeWindows1251("ветер+в+поле"));
    EXPECT_NE(response.body.find(encodeWindows1251("Песня о ветре")), std::string::npos);
    EXPECT_NE(response.body.find(".mp3\""), std::string::npos);
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
  }
  // The configuration file names the folders; the index of the first run is used again.
  testing::writeText(PrivateFolders::path() / "config" / "sonarix-server" / "sonarix-server.conf",
                     "# folders\nmusic = " + music + "\nsongbook = " + books + "\nquiet = 1\n");
  {
    ServerProcess server({"--port", "0"});
    EXPECT_EQ(server.waitForExit(), 2) << "quiet is not a name = value option";
  }
  testing::writeText(PrivateFolders::path() / "config" / "sonarix-server" / "sonarix-server.conf",
                     "# folders\nmusic = " + music + "\nsongbook = " + books + "\n");
  {
    ServerProcess server({"--port", "0", "--quiet"});
    const std::optional<std::string> start = server.nextLine();
    ASSERT_TRUE(start);
    EXPECT_NE(start->find("2 songs in the library's index"), std::string::npos) << *start;
    const std::optional<std::string> scanned = lineWith(server, "library scanned");
    ASSERT_TRUE(scanned);
    EXPECT_NE(scanned->find("2 files, 0 new, 0 changed, 0 gone"), std::string::npos) << *scanned;

    testing::writeText(library.path() / "books" / "more.crd",
                       "{title: Ещё}\n{artist: Тестовый хор}\nx\n");
    server.sendSignal(SIGHUP);
    ASSERT_TRUE(lineWith(server, "SIGHUP, rescanning"));
    const std::optional<std::string> rescanned = lineWith(server, "library scanned");
    ASSERT_TRUE(rescanned);
    EXPECT_NE(rescanned->find("3 files, 1 new"), std::string::npos) << *rescanned;
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
  }
  // Folders on the command line win over the file's.
  {
    ServerProcess server({"--port", "0", "--quiet", "--songbook", books});
    ASSERT_TRUE(server.nextLine());
    const std::optional<std::string> scanned = lineWith(server, "library scanned");
    ASSERT_TRUE(scanned);
    EXPECT_NE(scanned->find("2 files, 0 new, 0 changed, 1 gone"), std::string::npos) << *scanned;
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
  }
  std::filesystem::remove(PrivateFolders::path() / "config" / "sonarix-server" /
                          "sonarix-server.conf");
}

}  // namespace
}  // namespace sonarix
