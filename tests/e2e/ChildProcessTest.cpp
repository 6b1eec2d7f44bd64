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

std::unique_ptr<ChildProcess> Shell(const std::string& script, Environment environment = Environment::Current()) {
  ChildProcess::Options options;
  options.argv = {"sh", "-c", script};
  options.environment = std::move(environment);
  return std::make_unique<ChildProcess>(std::move(options));
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

pid_t ReadPid(const std::filesystem::path& file) {
  pid_t pid = 0;
  WaitUntil(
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
    auto child = Shell(c.script);
    const auto status = child->WaitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value()) << c.script;
    EXPECT_EQ(*status, c.expected) << c.script;
    EXPECT_FALSE(child->Running()) << c.script;
  }
}

TEST(ChildProcess, WaitEndsAtItsTimeOutWhileTheProgramRuns) {
  auto child = Shell("exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child->WaitForExit(milliseconds(200)).has_value());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(190));
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_TRUE(child->Running());
  EXPECT_EQ(child->Stop().signal, SIGTERM);
}

TEST(ChildProcess, StopKillsAProgramThatIgnoresTerm) {
  auto child = Shell("trap '' TERM; while :; do sleep 1; done");
  WaitUntil([] { return false; }, milliseconds(100));  // let the trap be set
  EXPECT_EQ(child->Stop(milliseconds(300)).signal, SIGKILL);
}

TEST(ChildProcess, LeavesNoGrandchildBehind) {
  TempDir dir;
  const auto pidFile = dir.Path() / "grandchild";
  pid_t grandchild = 0;
  {
    auto child = Shell("sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
    grandchild = ReadPid(pidFile);
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(Alive(grandchild));
  }  // the test "fails" here: the object goes while its program still runs
  EXPECT_TRUE(WaitUntil([&] { return !Alive(grandchild); }, milliseconds(5000)));

  // A program that ends by itself takes what it left running along.
  auto child = Shell("sleep 60 & echo $! > '" + pidFile.string() + ".2'");
  grandchild = ReadPid(pidFile.string() + ".2");
  ASSERT_TRUE(child->WaitForExit(milliseconds(5000)).has_value());
  EXPECT_TRUE(WaitUntil([&] { return !Alive(grandchild); }, milliseconds(5000)));
}

TEST(ChildProcess, GetsExactlyTheEnvironmentItIsGiven) {
  Environment environment;
  environment.Set("PATH", "/usr/bin:/bin").Set("ONLY", "это");
  const auto result = ChildProcess::Run({"env"}, environment, milliseconds(5000));
  ASSERT_TRUE(result.Succeeded());
  EXPECT_EQ(result.output, "ONLY=это\nPATH=/usr/bin:/bin\n");
}

TEST(ChildProcess, RunKeepsOutputAndErrorsApart) {
  const auto result = ChildProcess::Run({"sh", "-c", "echo out; echo err >&2; exit 3"}, Environment::Current(),
                                        milliseconds(5000));
  ASSERT_TRUE(result.status.has_value());
  EXPECT_EQ(*result.status, (ExitStatus{3, 0}));
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.errors, "err\n");
}

TEST(ChildProcess, RunKillsAToolThatOutlivesItsTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = ChildProcess::Run({"sh", "-c", "echo started; exec sleep 30"}, Environment::Current(),
                                        milliseconds(300));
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
