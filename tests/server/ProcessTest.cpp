#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "TestLibrary.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;

// The services started here read their configuration and keep their index in folders of
// the test's own, never the user's.
class PrivateFolders final : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<testing::ScratchFolder>("process");
    setenv("XDG_CONFIG_HOME", (scratch_->path() / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch_->path() / "cache").c_str(), 1);
  }
  void TearDown() override { scratch_.reset(); }
  static const std::filesystem::path& path() { return scratch_->path(); }

 private:
  static inline std::unique_ptr<testing::ScratchFolder> scratch_;
};
const auto* const kPrivateFolders = ::testing::AddGlobalTestEnvironment(new PrivateFolders);

// Runs sonarix-server as a child process and reads its standard error line by line.
class ServerProcess final {
 public:
  explicit ServerProcess(std::vector<std::string> args, std::string program = SONARIX_SERVER_PATH) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe() failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeFds[1], STDERR_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      std::vector<char*> argv;
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    stderr_ = pipeFds[0];
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stderr_);
  }

  // Reads the next line of standard error, waiting at most the time given.
  std::optional<std::string> nextLine(std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{stderr_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(stderr_, chunk, sizeof chunk);
      if (n <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads the port from the start-up line.
  int listeningPort() {
    const std::optional<std::string> line = nextLine();
    if (!line) return 0;
    std::smatch m;
    if (!std::regex_search(*line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) return 0;
    return std::stoi(m[1]);
  }

  void sendSignal(int signal) const { kill(pid_, signal); }

  // Returns the exit status, or nothing when the process is still running after the wait.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Reading standard error to its end doubles as the wait: it ends when the process does.
    while (nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now())))
      ;
    if (!closed_) return std::nullopt;
    // Standard error closes as the process ends; the exit itself may still be under way.
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  std::string buffer_;
  bool exited_ = false;
  bool closed_ = false;
};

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
  while (const std::optional<std::string> line = server.nextLine(20s))
    if (line->find(text) != std::string::npos) return line;
  return std::nullopt;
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
