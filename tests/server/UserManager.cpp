#include "UserManager.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace sonarix::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 30s;
constexpr auto kStopTimeout = 20s;
constexpr auto kToolTimeout = 60s;
constexpr std::size_t kLogTailLines = 40;

std::filesystem::path managerProgram() {
  for (const char* path : {"/usr/lib/systemd/systemd", "/lib/systemd/systemd"})
    if (std::filesystem::exists(path)) return path;
  throw std::runtime_error("no systemd program in /usr/lib/systemd or /lib/systemd");
}

void chownTo(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  if (::chown(path.c_str(), uid, gid) != 0)
    throw std::runtime_error("cannot chown " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

UserManager::UserManager(const homenet::Host& host, User user, std::filesystem::path log)
    : host_(host), user_(std::move(user)), log_(std::move(log)) {
  removeRuntimeDir();
  const std::filesystem::path runtime = host_.fromOutside(runtimeDir());
  std::filesystem::create_directory(runtime);
  chownTo(runtime, user_.uid, user_.gid);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  // Each manager gets a cgroup of its own, delegated to the user as logind's user@.service has
  // it: the folder and the files through which the manager moves its processes.
  static std::atomic<int> count{0};
  cgroup_ = "/sys/fs/cgroup/sonarix-user-manager-" + std::to_string(::getpid()) + "-" +
            std::to_string(count++);
  const std::filesystem::path cgroup = host_.fromOutside(cgroup_);
  std::filesystem::create_directory(cgroup);
  chownTo(cgroup, user_.uid, user_.gid);
  for (const char* file : {"cgroup.procs", "cgroup.threads", "cgroup.subtree_control"})
    chownTo(cgroup / file, user_.uid, user_.gid);

  // The shell moves itself into the cgroup, then becomes the manager as the user; the manager's
  // log goes to a file, so that no pipe of the test's fills up.
  std::vector<std::string> argv = {"sh",
                                   "-c",
                                   "procs=$1 log=$2; shift 2; echo $$ >\"$procs\" && cd / && "
                                   "exec \"$@\" >\"$log\" 2>&1",
                                   "sh",
                                   (cgroup_ / "cgroup.procs").string(),
                                   log_.string()};
  const std::vector<std::string> manager =
      asUser({managerProgram().string(), "--user", "--log-target=console", "--log-level=info"});
  argv.insert(argv.end(), manager.begin(), manager.end());
  manager_ = std::make_unique<homenet::HostProcess>(
      homenet::ProcessOptions{std::move(argv), {}, {}, {}, &host_});

  // The manager's private socket, through which systemctl reaches it, is there once it runs;
  // a file cannot be waited for, so this looks again until then.
  const std::filesystem::path privateSocket =
      host_.fromOutside(runtimeDir() / "systemd" / "private");
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!std::filesystem::is_socket(privateSocket)) {
    if (const std::optional<int> status = manager_->waitForExit(0ms)) {
      exitStatus_ = status;
      removeCgroup();
      removeRuntimeDir();
      throw std::runtime_error("the user manager ended with status " + std::to_string(*status) +
                               ":\n" + logTail());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("the user manager made no private socket:\n" + logTail());
    }
    std::this_thread::sleep_for(50ms);
  }
  // It has started its default target once the system counts as running (or degraded, when
  // a unit of the machine's own failed).
  const auto [status, state] = run({"systemctl", "--user", "is-system-running", "--wait"});
  if (state.find("running") == std::string::npos && state.find("degraded") == std::string::npos) {
    stop();
    throw std::runtime_error("the user manager did not finish its start (" + state + "):\n" +
                             logTail());
  }
}

UserManager::~UserManager() {
  stop();
}

std::filesystem::path UserManager::runtimeDir() const {
  return "/run/user/" + std::to_string(user_.uid);
}

std::vector<std::string> UserManager::asUser(std::vector<std::string> argv) const {
  std::vector<std::string> prefix = {"setpriv",
                                     "--reuid=" + std::to_string(user_.uid),
                                     "--regid=" + std::to_string(user_.gid),
                                     "--init-groups",
                                     "env",
                                     "-i",
                                     "HOME=" + user_.home.string(),
                                     "USER=" + user_.name,
                                     "LOGNAME=" + user_.name,
                                     "SHELL=/bin/sh",
                                     "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "LANG=C.UTF-8",
                                     "XDG_RUNTIME_DIR=" + runtimeDir().string()};
  prefix.insert(prefix.end(), argv.begin(), argv.end());
  return prefix;
}

std::pair<std::optional<int>, std::string> UserManager::run(std::vector<std::string> argv) const {
  return homenet::runProgram({asUser(std::move(argv)), {}, {}, {}, &host_}, kToolTimeout);
}

std::unique_ptr<homenet::HostProcess> UserManager::start(
    std::vector<std::string> argv, const std::filesystem::path& errors) const {
  std::vector<std::string> shell = {"sh", "-c", "errors=$1; shift; exec \"$@\" 2>>\"$errors\"",
                                    "sh", errors.string()};
  const std::vector<std::string> program = asUser(std::move(argv));
  shell.insert(shell.end(), program.begin(), program.end());
  homenet::ProcessOptions options{std::move(shell), {}, {}, {}, &host_};
  options.input = true;
  return std::make_unique<homenet::HostProcess>(std::move(options));
}

std::string UserManager::property(const std::string& unit, const std::string& name) const {
  auto [status, value] =
      run({"systemctl", "--user", "show", "--property=" + name, "--value", unit});
  if (status != 0) return {};
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::optional<int> UserManager::stop() {
  if (manager_ && !exitStatus_) {
    manager_->sendSignal(SIGTERM);
    exitStatus_ = manager_->waitForExit(kStopTimeout);
  }
  removeCgroup();
  removeRuntimeDir();
  return exitStatus_;
}

void UserManager::removeRuntimeDir() const {
  std::error_code ignored;
  std::filesystem::remove_all(host_.fromOutside(runtimeDir()), ignored);
}

void UserManager::removeCgroup() {
  const std::filesystem::path cgroup = host_.fromOutside(cgroup_);
  std::error_code error;
  if (!std::filesystem::exists(cgroup, error)) return;
  // Whatever of the session outlived its manager goes with the cgroup.
  std::ofstream(cgroup / "cgroup.kill") << "1";
  std::vector<std::filesystem::path> folders = {cgroup};
  for (auto it = std::filesystem::recursive_directory_iterator(cgroup, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_directory(error)) folders.push_back(it->path());
  // The deepest first: a cgroup goes only once it has no child; one whose killed processes the
  // kernel has not taken out yet is busy for a moment.
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const std::filesystem::path& folder : folders) {
    for (int attempt = 0; attempt < 100 && ::rmdir(folder.c_str()) != 0 && errno == EBUSY;
         ++attempt)
      std::this_thread::sleep_for(20ms);
  }
}

std::string UserManager::logTail() const {
  std::ifstream in(log_);
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (lines.size() > kLogTailLines) lines.pop_front();
  }
  std::string tail;
  for (const std::string& line : lines) tail += line + "\n";
  return tail;
}

}  // namespace sonarix::testing
