/*
 * Checks what prepareBrowserEngine sets up for the browser engine: shared OpenGL contexts, the
 * temporary folder and whether the sandbox is disabled. PrepareInChild does the work in a forked
 * process, which sends its findings through a pipe as a short string that the parent turns into a
 * Prepared. The tests then compare an ordinary user with root.
 */
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <QString>
#include <optional>
#include <string>

#include "BrowserEngine.h"

namespace sonarix {
namespace {

struct Prepared {
  bool sharedContexts = false;
  bool temporaryInTheCache = false;
  std::optional<std::string> disableSandbox;  // QTWEBENGINE_DISABLE_SANDBOX, if set
};

// Runs prepareBrowserEngine() in a child process, as the given user when one is given
// (which needs root), so that each case starts from a clean environment.
Prepared PrepareInChild(std::optional<uid_t> user) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    // Values inherited from the parent would otherwise pass for the function's own.
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    unsetenv("TMPDIR");
    // The group goes first, since a process that has given up root may no longer change it.
    if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(2);
    const std::string temporary = "/tmp/sonarix-engine-test-" + std::to_string(getpid());
    prepareBrowserEngine({QString::fromStdString(temporary + "/downloads"), QString::fromStdString(temporary + "/tmp")});
    const char* value = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    const char* tmpdir = std::getenv("TMPDIR");
    // Two flag characters, then "=" and the value if the variable is set: "11=1", or just "11".
    std::string report(1, QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) ? '1' : '0');
    report += (tmpdir != nullptr && tmpdir == temporary + "/tmp") ? '1' : '0';
    std::filesystem::remove_all(temporary);
    if (value != nullptr) report += std::string("=") + value;
    const bool written =
        write(pipeFds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    // _exit keeps the child from running the parent's exit handlers or returning into the test
    // runner.
    _exit(written ? 0 : 3);
  }
  // The read loop ends only when no writing end is open, this one included.
  close(pipeFds[1]);
  std::string report;
  char buffer[64];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  Prepared prepared;
  prepared.sharedContexts = !report.empty() && report[0] == '1';
  prepared.temporaryInTheCache = report.size() > 1 && report[1] == '1';
  // Skips both flags and the "=", so "11=1" gives "1".
  if (report.size() > 2) prepared.disableSandbox = report.substr(3);
  return prepared;
}

constexpr uid_t kNobody = 65534;

TEST(BrowserEngine, SandboxStaysOnForAnOrdinaryUser) {
  const Prepared prepared =
      PrepareInChild(geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt);
  EXPECT_TRUE(prepared.sharedContexts) << "the engine's views need shared contexts";
  EXPECT_TRUE(prepared.temporaryInTheCache) << "the engine's temporary files go elsewhere";
  // The message is evaluated only on failure, when the optional holds a value.
  EXPECT_FALSE(prepared.disableSandbox.has_value()) << *prepared.disableSandbox;
}

TEST(BrowserEngine, SandboxIsSwitchedOffOnlyForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  const Prepared prepared = PrepareInChild(std::nullopt);
  EXPECT_TRUE(prepared.temporaryInTheCache);
  EXPECT_EQ(prepared.disableSandbox, std::optional<std::string>("1"));
}

}  // namespace
}  // namespace sonarix
