// The search service's installed units under a real systemd user manager, as a user who logs in
// has them: the units of the build's install tree at the place of their prefix, enabled by the
// package's own maintainer scripts, the manager started for an ordinary user as logind starts
// it, in a host of the test's own (network, mount and host name namespaces).
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FetchProtocol.h"
#include "HelperMessage.h"
#include "SearchQuery.h"
#include "SearchServer.h"
#include "ServiceSocket.h"
#include "TestLibrary.h"
#include "UserManager.h"
#include "Windows1251.h"
#include "support/homenet/HomeNetwork.h"
#include "support/homenet/Host.h"
#include "support/homenet/HostProcess.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using testing::UserManager;

// The session is the user nobody's, whom every Debian system has.
constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;
constexpr int kIdleExitSeconds = 2;
constexpr const char* kSocketUnit = "sonarix-server.socket";
constexpr const char* kServiceUnit = "sonarix-server.service";
const std::filesystem::path kInstallTree = SONARIX_INSTALL_TREE;
const std::filesystem::path kInstallPrefix = SONARIX_INSTALL_PREFIX;
const std::filesystem::path kUnitFolder = SONARIX_INSTALLED_UNIT_FOLDER;
const std::filesystem::path kMaintainerScripts = SONARIX_MAINTAINER_SCRIPTS;
const std::filesystem::path kEnabledSocket =
    "/etc/systemd/user/sockets.target.wants/" + std::string(kSocketUnit);

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Waits for a process of the machine to end, on a pidfd, at most the time given.
bool waitForEnd(pid_t pid, std::chrono::milliseconds wait) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH;
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
  ::close(pidfd);
  return ended;
}

class UserManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "a user manager of the test's own takes root: it runs in mount namespaces "
                      "of the test's, with a cgroup2 hierarchy, as another user";
    if (!homenet::HomeNetwork::available())
      GTEST_SKIP() << "this system allows no network and mount namespaces";
    for (const char* tool : {"systemctl", "systemd-analyze", "setpriv", "curl", "mount"})
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!std::filesystem::exists("/usr/lib/systemd/systemd") &&
        !std::filesystem::exists("/lib/systemd/systemd"))
      GTEST_SKIP() << "systemd is not installed";
    const auto [listed, unitPaths] =
        homenet::runProgram({{"systemd-analyze", "--global", "unit-paths"}, {}, {}, {}, nullptr});
    if (unitPaths.find(kUnitFolder.string() + "\n") == std::string::npos)
      GTEST_SKIP() << "the units are installed to " << kUnitFolder
                   << ", which no user manager reads";
    const passwd* user = ::getpwuid(kUser);
    if (user == nullptr) GTEST_SKIP() << "there is no user " << kUser;
    ASSERT_TRUE(std::filesystem::exists(kInstallTree / "bin" / "sonarix-server"))
        << "no service installed in " << kInstallTree;

    scratch_ = std::make_unique<testing::ScratchFolder>("user-manager");
    // The user goes through the scratch folder to its home below it.
    std::filesystem::permissions(scratch_->path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
    user_ = {kUser, kUserGroup, user->pw_name, scratch_->path() / "home"};
    // The user's configuration makes the quiet end short.
    const std::filesystem::path config = user_.home / ".config" / "sonarix-server";
    std::filesystem::create_directories(config);
    testing::writeText(config / "sonarix-server.conf",
                       "idle-exit = " + std::to_string(kIdleExitSeconds) + "\n");
    for (const auto& path :
         {user_.home, user_.home / ".config", config, config / "sonarix-server.conf"})
      ASSERT_EQ(::chown(path.c_str(), kUser, kUserGroup), 0) << path;
    std::filesystem::permissions(user_.home, std::filesystem::perms::owner_all);

    host_ = std::make_unique<homenet::Host>("session", scratch_->path() / "host");
    // The host's /run is its own: there it holds what a system that runs systemd has (the
    // folder that says so, the folder of the users' runtime folders), a cgroup2
    // hierarchy at the place where systemd looks for one, and the install tree over the
    // prefix it was built for, so that the units and the program they start are where the
    // units name them.
    const std::vector<std::vector<std::string>> steps = {
        {"mkdir", "-p", "/run/systemd/system"},
        {"install", "-d", "-m", "0755", "/run/user"},
        {"mount", "-t", "cgroup2", "cgroup2", "/sys/fs/cgroup"},
        {"mount", "-t", "overlay", "overlay", "-o",
         "lowerdir=" + kInstallTree.string() + ":" + kInstallPrefix.string(),
         kInstallPrefix.string()},
    };
    for (const std::vector<std::string>& step : steps) {
      const auto [status, output] = inHost(step);
      if (status != 0) GTEST_SKIP() << "a session's host cannot " << joined(step) << ": " << output;
    }
  }

  std::pair<std::optional<int>, std::string> inHost(std::vector<std::string> argv) const {
    return homenet::runProgram({std::move(argv), {}, {}, {}, host_.get()});
  }

  // Gives the host an /etc/systemd of its own, empty but for what the package's maintainer
  // scripts put there (so that no unit the machine enables for its users starts in the
  // session), and runs those scripts as dpkg does, each with its arguments.
  void runMaintainerScripts(const std::vector<std::vector<std::string>>& scripts) const {
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs",
                                   "/etc/systemd"},
          std::vector<std::string>{"mkdir", "/etc/systemd/user"}}) {
      const auto [status, output] = inHost(step);
      ASSERT_EQ(status, 0) << joined(step) << ": " << output;
    }
    for (const std::vector<std::string>& script : scripts) {
      std::vector<std::string> argv = {"sh", (kMaintainerScripts / script.front()).string()};
      argv.insert(argv.end(), script.begin() + 1, script.end());
      const auto [status, output] = inHost(argv);
      ASSERT_EQ(status, 0) << joined(script) << ": " << output;
    }
  }

  // Starts the user's manager as a login does; nothing, with the reason in loginFailure_, when
  // this system cannot run one. A manager that started once in the test and not again is a
  // failure.
  std::unique_ptr<UserManager> login() {
    const int login = logins_++;
    try {
      return std::make_unique<UserManager>(
          *host_, user_, scratch_->path() / ("manager-" + std::to_string(login) + ".log"));
    } catch (const std::runtime_error& e) {
      loginFailure_ = std::string("no user manager runs here: ") + e.what();
      if (login > 0) ADD_FAILURE() << loginFailure_;
      return nullptr;
    }
  }

  // Searches as the user with curl through the socket, as the program asks.
  std::string curlSearch(const UserManager& session, const std::string& socket) const {
    const auto [status, answer] = session.run(
        {"curl", "--silent", "--include", "--http1.0", "--max-time", "20", "--unix-socket", socket,
         "http://" + std::string(kSearchServerHost) +
             "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка")});
    EXPECT_EQ(status, 0) << answer;
    EXPECT_TRUE(std::regex_search(answer, std::regex("^HTTP/1\\.[01] 200 ")))
        << answer.substr(0, 300);
    return answer;
  }

  std::unique_ptr<testing::ScratchFolder> scratch_;
  UserManager::User user_;
  std::unique_ptr<homenet::Host> host_;
  std::string loginFailure_;
  int logins_ = 0;
};

// A user who logs in finds the socket listening, enabled by the package's postinst for every
// user, and no service running; the first search through it (curl) starts the service, which
// ends cleanly after its quiet time while the socket stays; the next search (the program's
// fetch process, through the socket as the program sends it) starts it again.
TEST_F(UserManagerTest, TheSocketListensAtLoginAndStartsTheServiceAtEachFirstSearch) {
  ASSERT_NO_FATAL_FAILURE(runMaintainerScripts({{"postinst", "configure"}}));
  const std::unique_ptr<UserManager> session = login();
  if (!session) GTEST_SKIP() << loginFailure_;

  EXPECT_EQ(session->property(kSocketUnit, "ActiveState"), "active");
  EXPECT_EQ(session->property(kSocketUnit, "SubState"), "listening");
  EXPECT_EQ(session->property(kServiceUnit, "ActiveState"), "inactive");
  // The socket is where the program and the service look for it.
  const std::string socket = userServiceSocket(session->runtimeDir().string());
  struct stat info {};
  ASSERT_EQ(::stat(host_->fromOutside(socket).c_str(), &info), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, kUser);
  ASSERT_EQ(::stat(host_->fromOutside(socket).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, kUser);

  const std::string words = encodeWindows1251("Калинка");
  const std::string links = "http://" + std::string(kSearchServerHost) + "/";
  const std::string first = curlSearch(*session, socket);
  EXPECT_NE(first.find(words), std::string::npos);
  EXPECT_NE(first.find(links), std::string::npos);
  EXPECT_EQ(session->property(kServiceUnit, "ActiveState"), "active");
  const std::string firstRun = session->property(kServiceUnit, "InvocationID");
  const pid_t service = std::atoi(session->property(kServiceUnit, "MainPID").c_str());
  ASSERT_GT(service, 0);

  // The quiet end: the service exits with 0, and the manager keeps the socket.
  ASSERT_TRUE(waitForEnd(service, std::chrono::seconds(kIdleExitSeconds) + 20s))
      << "the service still runs";
  // The manager tells of the end once it has reaped the service; its state cannot be waited
  // for without a bus, so this looks again until then.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (session->property(kServiceUnit, "ActiveState") == "inactive") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(session->property(kServiceUnit, "ActiveState"), "inactive");
  EXPECT_EQ(session->property(kServiceUnit, "Result"), "success");
  EXPECT_EQ(session->property(kServiceUnit, "ExecMainCode"), std::to_string(CLD_EXITED));
  EXPECT_EQ(session->property(kServiceUnit, "ExecMainStatus"), "0");
  EXPECT_EQ(session->property(kSocketUnit, "SubState"), "listening");
  EXPECT_TRUE(std::filesystem::is_socket(host_->fromOutside(socket)));

#ifdef SONARIX_TEST_FETCH_PROGRAM
  // The fetch process runs as the user from a folder the user can read.
  const std::filesystem::path fetchProgram = scratch_->path() / "sonarix-fetch";
  std::filesystem::copy_file(SONARIX_TEST_FETCH_PROGRAM, fetchProgram);
  std::filesystem::permissions(
      fetchProgram, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                        std::filesystem::perms::others_exec);
  const std::unique_ptr<homenet::HostProcess> fetch =
      session->start({fetchProgram.string()}, scratch_->path() / "fetch-errors.log");
  ASSERT_TRUE(fetch->write(encodePayloadMessage(fetch_command::kSocket, socket)));
  ASSERT_TRUE(fetch->write(encodePayloadMessage(
      fetch_command::kGet,
      composeSearchUrl(SearchMode::ForName, SearchCategory::WhereAccords, words))));
  HelperMessageReader reader = fetchReportReader();
  std::string next;
  std::optional<FetchEnd> end;
  while (!end) {
    const std::optional<std::string> line = fetch->nextLine(30s);
    ASSERT_TRUE(line) << "the fetch process ended no get";
    for (const HelperMessage& report : reader.append(*line + "\n")) {
      if (report.verb == fetch_report::kData) next += report.argument;
      if (report.verb == fetch_report::kEnd) end = decodeFetchEnd(report.argument);
    }
  }
  EXPECT_EQ(end->ending, FetchEnd::Ending::Success) << end->why;
  fetch->closeInput();
  fetch->waitForExit();
#else
  const std::string next = curlSearch(*session, socket);
#endif
  EXPECT_NE(next.find(words), std::string::npos);
  EXPECT_NE(next.find(links), std::string::npos);
  EXPECT_EQ(session->property(kServiceUnit, "ActiveState"), "active");
  EXPECT_NE(session->property(kServiceUnit, "InvocationID"), firstRun);
  EXPECT_EQ(session->stop(), 0) << session->logTail();
}

// The package's maintainer scripts decide whether a login's manager listens: postinst enables
// the socket for every user, prerm disables it when the package goes and leaves it while the
// package is being upgraded.
TEST_F(UserManagerTest, TheSocketListensAtEveryLoginUntilThePackageIsRemoved) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> scripts;
    bool listens;
  } cases[] = {
      {"installed", {{"postinst", "configure"}}, true},
      {"being upgraded", {{"postinst", "configure"}, {"prerm", "upgrade", "0.1.3-1"}}, true},
      {"removed", {{"postinst", "configure"}, {"prerm", "remove"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(runMaintainerScripts(c.scripts));
    std::error_code error;
    const std::filesystem::path link =
        std::filesystem::read_symlink(host_->fromOutside(kEnabledSocket), error);
    EXPECT_EQ(link, c.listens ? kUnitFolder / kSocketUnit : std::filesystem::path());

    const std::unique_ptr<UserManager> session = login();
    if (!session) GTEST_SKIP() << loginFailure_;
    EXPECT_EQ(session->property(kSocketUnit, "UnitFileState"), c.listens ? "enabled" : "disabled");
    EXPECT_EQ(session->property(kSocketUnit, "ActiveState"), c.listens ? "active" : "inactive");
    EXPECT_EQ(std::filesystem::exists(
                  host_->fromOutside(userServiceSocket(session->runtimeDir().string()))),
              c.listens);
    EXPECT_EQ(session->stop(), 0) << session->logTail();
  }
}

}  // namespace
}  // namespace sonarix
