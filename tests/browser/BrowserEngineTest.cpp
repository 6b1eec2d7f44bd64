#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "BrowserEngine.h"

namespace sonarix {
namespace {

struct Prepared {
  bool sharedContexts = false;
  bool temporaryInTheCache = false;
  std::optional<std::string> disableSandbox;  // QTWEBENGINE_DISABLE_SANDBOX, if set
  std::string chromiumFlags;                  // QTWEBENGINE_CHROMIUM_FLAGS afterwards
};

// The user's own engine flags, which the preparation keeps.
constexpr char kGivenFlags[] = "--lang=ru";

// Runs prepareBrowserEngine() in a child process, as the given user when one is given
// (which needs root), so that each case starts from a clean environment.
Prepared prepareInChild(std::optional<uid_t> user) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    unsetenv("TMPDIR");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", kGivenFlags, 1);
    if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(2);
    // A folder of this run's own: one left by an earlier run under another
    // user (a process id comes round again) could not be written.
    char pattern[] = "/tmp/sonarix-engine-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) _exit(4);
    const std::string temporary = pattern;
    prepareBrowserEngine({QString::fromStdString(temporary + "/downloads"),
                          QString::fromStdString(temporary + "/tmp")});
    const char* value = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    const char* tmpdir = std::getenv("TMPDIR");
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string report(1, QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) ? '1' : '0');
    report += (tmpdir != nullptr && tmpdir == temporary + "/tmp") ? '1' : '0';
    std::filesystem::remove_all(temporary);
    report += std::string(flags != nullptr ? flags : "") + '\n';
    if (value != nullptr) report += std::string("=") + value;
    const bool written =
        write(pipeFds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(written ? 0 : 3);
  }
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
  const auto endOfFlags = report.find('\n');
  if (endOfFlags == std::string::npos) return prepared;
  prepared.chromiumFlags = report.substr(2, endOfFlags - 2);
  if (report.size() > endOfFlags + 1) prepared.disableSandbox = report.substr(endOfFlags + 2);
  return prepared;
}

constexpr uid_t kNobody = 65534;

TEST(BrowserEngine, SandboxStaysOnForAnOrdinaryUser) {
  const Prepared prepared =
      prepareInChild(geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt);
  EXPECT_TRUE(prepared.sharedContexts) << "the engine's views need shared contexts";
  EXPECT_TRUE(prepared.temporaryInTheCache) << "the engine's temporary files go elsewhere";
  EXPECT_FALSE(prepared.disableSandbox.has_value()) << *prepared.disableSandbox;
}

TEST(BrowserEngine, SandboxIsSwitchedOffOnlyForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  const Prepared prepared = prepareInChild(std::nullopt);
  EXPECT_TRUE(prepared.temporaryInTheCache);
  EXPECT_EQ(prepared.disableSandbox, std::optional<std::string>("1"));
}

// Without a graphics device the engine draws its frames as soon as they are
// ready; with one it keeps its own pace. The user's flags stay either way.
TEST(BrowserEngine, QuickFramesOnlyWhenTheProcessorDraws) {
  const Prepared prepared =
      prepareInChild(geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt);
  const bool renderNode = [] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
      if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
  }();
  EXPECT_EQ(prepared.chromiumFlags, renderNode ? std::string(kGivenFlags)
                                               : withSoftwareFrameFlags(kGivenFlags).toStdString());
}

TEST(BrowserEngine, SoftwareFrameFlagsFollowTheGivenOnesOnce) {
  const QByteArray ours = "--disable-frame-rate-limit";
  const struct {
    QByteArray given;
    QByteArray result;
  } cases[] = {
      {"", ours},
      {"  --lang=ru \n", "--lang=ru " + ours},
      {"--disable-frame-rate-limit --lang=ru", "--disable-frame-rate-limit --lang=ru"},
      {ours, ours},
      // A flag that merely begins like ours is another flag.
      {"--disable-frame-rate-limits", "--disable-frame-rate-limits " + ours},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withSoftwareFrameFlags(c.given), c.result) << c.given.constData();
    EXPECT_EQ(withSoftwareFrameFlags(withSoftwareFrameFlags(c.given)), c.result)
        << c.given.constData();
  }
}

}  // namespace
// The cap is a positive whole number of MiB; anything else leaves the default.
TEST(BrowserEngine, PageMemoryCapIsAPositiveWholeNumberOfMiBOrTheDefault) {
  constexpr qint64 kDefault = qint64(2) * 1024 * 1024 * 1024;
  constexpr qint64 kMiB = 1024 * 1024;
  const struct {
    QByteArray given;
    qint64 cap;
  } cases[] = {
      {"512", 512 * kMiB},
      {"1", kMiB},
      {"8192", 8192 * kMiB},
      {"", kDefault},
      {"0", kDefault},
      {"-512", kDefault},
      {"512MB", kDefault},
      {"0.5", kDefault},
      {"abc", kDefault},
      // The largest that fits, and the first whose bytes do not.
      {"8796093022207", 8796093022207 * kMiB},
      {"8796093022208", kDefault},
      {"99999999999999999999", kDefault},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pageMemoryCapOf(c.given, kDefault), c.cap) << c.given.constData();
}

}  // namespace sonarix
