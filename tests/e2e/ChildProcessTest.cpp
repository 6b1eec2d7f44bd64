#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/TempDir.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

using std::chrono::milliseconds;

std::unique_ptr<ChildProcess> shell(const std::string& script,
                                    Environment environment = Environment::current()) {
  ChildProcess::Options options;
  options.argv = {"sh", "-c", script};
  options.environment = std::move(environment);
  return std::make_unique<ChildProcess>(std::move(options));
}

bool alive(pid_t pid) {
  return kill(pid, 0) == 0;
}

pid_t readPid(const std::filesystem::path& file) {
  pid_t pid = 0;
  waitUntil(
      [&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid);
      },
      milliseconds(5000));
  return pid;
}

TEST(ChildProcess, ReportsHowTheProgramEnded) {
  struct Case {
    const char* script;
    ExitStatus expected;
  } const cases[] = {
      {"exit 0", {0, 0}},
      {"exit 7", {7, 0}},
      {"kill -TERM $$", {-1, SIGTERM}},
      {"kill -KILL $$", {-1, SIGKILL}},
  };
  for (const auto& c : cases) {
    auto child = shell(c.script);
    const auto status = child->waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value()) << c.script;
    EXPECT_EQ(*status, c.expected) << c.script;
    EXPECT_FALSE(child->running()) << c.script;
  }
}

TEST(ChildProcess, WaitEndsAtItsTimeOutWhileTheProgramRuns) {
  auto child = shell("exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child->waitForExit(milliseconds(200)).has_value());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(190));
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_TRUE(child->running());
  EXPECT_EQ(child->stop().signal, SIGTERM);
}

TEST(ChildProcess, StopKillsAProgramThatIgnoresTerm) {
  auto child = shell("trap '' TERM; while :; do sleep 1; done");
  waitUntil([] { return false; }, milliseconds(100));  // This lets the trap be set.
  EXPECT_EQ(child->stop(milliseconds(300)).signal, SIGKILL);
}

TEST(ChildProcess, LeavesNoGrandchildBehind) {
  TempDir dir;
  const auto pidFile = dir.path() / "grandchild";
  pid_t grandchild = 0;
  {
    auto child = shell("sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
    grandchild = readPid(pidFile);
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(alive(grandchild));
  }  // The test "fails" here: the object goes while its program still runs.
  EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }, milliseconds(5000)));

  // A program that ends by itself takes what it left running along.
  auto child = shell("sleep 60 & echo $! > '" + pidFile.string() + ".2'");
  grandchild = readPid(pidFile.string() + ".2");
  ASSERT_TRUE(child->waitForExit(milliseconds(5000)).has_value());
  EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }, milliseconds(5000)));
}

TEST(ChildProcess, GetsExactlyTheEnvironmentItIsGiven) {
  Environment environment;
  environment.set("PATH", "/usr/bin:/bin").set("ONLY", "это");
  const auto result = ChildProcess::run({"env"}, environment, milliseconds(5000));
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "ONLY=это\nPATH=/usr/bin:/bin\n");
}

TEST(ChildProcess, RunKeepsOutputAndErrorsApart) {
  const auto result = ChildProcess::run({"sh", "-c", "echo out; echo err >&2; exit 3"},
                                        Environment::current(), milliseconds(5000));
  ASSERT_TRUE(result.status.has_value());
  EXPECT_EQ(*result.status, (ExitStatus{3, 0}));
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.errors, "err\n");
}

TEST(ChildProcess, RunKillsAToolThatOutlivesItsTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = ChildProcess::run({"sh", "-c", "echo started; exec sleep 30"},
                                        Environment::current(), milliseconds(300));
  EXPECT_FALSE(result.status.has_value());
  EXPECT_EQ(result.output, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
}

TEST(ChildProcess, ThrowsWhenTheProgramCannotBeExecuted) {
  ChildProcess::Options options;
  options.argv = {"/nonexistent/program"};
  EXPECT_THROW(ChildProcess child(std::move(options)), std::runtime_error);
}

}  // namespace
}  // namespace sonarix::e2e
