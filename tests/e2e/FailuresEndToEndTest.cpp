// What the user meets when things break: a search whose connection is reset
// says so in a message box; a settings file that can never be saved neither
// keeps "Выход" from ending the program (it asks first) nor holds up SIGTERM;
// a FIFO in place of the settings file does not hold up the start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "SearchServer.h"
#include "e2e/SearchSession.h"
#include "e2e/harness/PrivateNetwork.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

// The port of the build's search service address ("host:port"; 80 without one).
int SearchServerPort() {
  const auto colon = SearchServerHost.rfind(':');
  return colon == std::string_view::npos ? 80
                                         : std::stoi(std::string(SearchServerHost.substr(colon + 1)));
}

class Failures : public SearchSessionTest {
 protected:
  // The server listens at the service's fixed address; in a network of the
  // test's own, a service running on the machine does not stand in the way.
  static void SetUpTestSuite() { privateNetwork_ = EnterPrivateNetwork(); }
  static inline bool privateNetwork_ = false;

  void SetUp() override { PrepareDesktop(); }

  // The window of the program shown besides `besides`, once there is one.
  std::optional<WindowId> WaitForBox(std::optional<WindowId> besides = std::nullopt,
                                     std::optional<WindowId> notThis = std::nullopt) {
    std::optional<WindowId> box;
    WaitUntil(
        [&] {
          for (const WindowId w : ShownWindows())
            if (w != besides && w != notThis) box = w;
          return box.has_value();
        },
        kStart);
    return box;
  }

  bool WaitUntilGone(WindowId window) {
    return WaitUntil(
        [&] {
          for (const WindowId w : ShownWindows())
            if (w == window) return false;
          return true;
        },
        kShort);
  }

  // Presses a key in the box, given the focus first.
  void Answer(WindowId box, const std::string& key) {
    desktop_->X().Activate(box);
    desktop_->X().Key(key);
  }

  // "Выход", whose save fails: the error report, closed with its OK; the
  // question, shown and pictured, and left open.
  WindowId ExitUpToTheQuestion(WindowId icon, const std::string& picture) {
    ChooseFromMenu(icon, 4);
    const auto report = WaitForBox();
    if (!report) throw std::runtime_error("no error report after \"Выход\": " + DescribeShown());
    EXPECT_EQ(desktop_->X().Name(*report), "Sonarix");
    desktop_->X().Screenshot(desktop_->ArtifactDir() / "save-failed.png", *report);
    Answer(*report, "Return");
    const auto question = WaitForBox(std::nullopt, report);
    if (!question) throw std::runtime_error("no question after the report: " + DescribeShown());
    EXPECT_EQ(desktop_->X().Name(*question), "Sonarix");
    desktop_->X().Screenshot(desktop_->ArtifactDir() / picture, *question);
    return *question;
  }

  std::string Log(const std::string& name) const {
    return ReadBytes(desktop_->ArtifactDir() / (name + ".log"));
  }

  void WriteResultFile() const { std::ofstream(ResultFile()) << "previous page"; }
};

TEST_F(Failures, AResetConnectionIsToldInAMessageBox) {
  // Through the proxy of the settings file, reset at three points of the
  // answer; then straight to the service's address, reset in the body.
  LoopbackServer proxy;
  std::filesystem::create_directories(ConfigFile().parent_path());
  std::ofstream(ConfigFile()) << "[Settings]\nProxy=127.0.0.1\nProxyPort=" << proxy.port()
                              << "\nProxyEnable=True\n";
  std::unique_ptr<LoopbackServer> service;
  if (privateNetwork_) service = std::make_unique<LoopbackServer>(SearchServerPort());
  const struct {
    const char* what;
    ScriptedAnswer answer;
    bool direct;
  } cases[] = {
      {"proxy-before-head", ScriptedAnswer().pause(20).reset(), false},
      {"proxy-after-head", ScriptedAnswer::raw(ScriptedAnswer::head(200, 5000)).pause(50).reset(),
       false},
      {"proxy-mid-body", ScriptedAnswer::resetMidBody(std::string(1000, 'x'), 5000), false},
      {"server-mid-body", ScriptedAnswer::resetMidBody(std::string(1000, 'x'), 5000), true},
  };
  WindowId icon = Launch();
  // The window stays shown from one search to the next.
  std::optional<WindowId> window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.direct) {
      if (!service) {
        std::cout << "no network of the test's own: the direct case is left out\n";
        continue;
      }
      // The proxy switched off in the settings file, for a run of its own.
      ChooseFromMenu(icon, 4);
      ASSERT_TRUE(sonarix_->WaitForExit(kStart)) << "still running after \"Выход\"";
      std::ofstream(ConfigFile()) << "[Settings]\nProxyEnable=False\n";
      icon = Launch("sonarix-direct");
      window.reset();
    }
    LoopbackServer& server = c.direct ? *service : proxy;
    server.setDefaultAnswer(c.answer);
    server.clearRequests();
    if (!window) window = ShowMainWindow(icon);
    desktop_->X().Activate(*window);
    ClickOn(QueryBox);
    desktop_->X().Type("Калинка");
    desktop_->X().Key("Return");
    ASSERT_TRUE(server.waitForRequests(1, kStart));
    const auto box = WaitForBox(window);
    ASSERT_TRUE(box) << "no message after the reset: " << DescribeShown();
    EXPECT_EQ(desktop_->X().Name(*box), "Sonarix");
    desktop_->X().Screenshot(desktop_->ArtifactDir() / (std::string(c.what) + ".png"));
    Answer(*box, "Return");
    EXPECT_TRUE(WaitUntilGone(*box)) << DescribeShown();
    EXPECT_TRUE(sonarix_->Running());
  }
}

TEST_F(Failures, ExitWithASaveThatKeepsFailingAsksAndEndsOnlyOnYes) {
  std::filesystem::create_directories(ConfigFile());  // a folder in the file's place
  WriteResultFile();
  const WindowId icon = Launch();

  // "Нет": the program goes on, the result file kept.
  const WindowId first = ExitUpToTheQuestion(icon, "question.png");
  Answer(first, "Escape");
  EXPECT_TRUE(WaitUntilGone(first)) << DescribeShown();
  EXPECT_FALSE(sonarix_->WaitForExit(milliseconds(500))) << "ended on \"Нет\"";
  EXPECT_TRUE(std::filesystem::exists(ResultFile()));

  // "Да" (from the default "Нет", one Tab along): the program ends, its exit
  // steps taken.
  const WindowId second = ExitUpToTheQuestion(icon, "question-again.png");
  Answer(second, "Tab");
  desktop_->X().Key("space");
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Да\": " << DescribeShown();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(ResultFile()));
  EXPECT_TRUE(std::filesystem::is_directory(ConfigFile()));
}

TEST_F(Failures, SigtermEndsTheProgramInTwoSecondsWhenTheSettingsCannotBeSaved) {
  std::filesystem::create_directories(ConfigFile());
  for (const bool asking : {false, true}) {
    SCOPED_TRACE(asking ? "while the question is up" : "idle");
    const std::string log = asking ? "sonarix-asking" : "sonarix";
    WriteResultFile();
    const WindowId icon = Launch(log);
    if (asking) ExitUpToTheQuestion(icon, "question-before-sigterm.png");
    ASSERT_EQ(::kill(sonarix_->Pid(), SIGTERM), 0);
    const auto status = sonarix_->WaitForExit(milliseconds(2000));
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(ResultFile()));
    const std::string told = Log(log);
    EXPECT_NE(told.find("Failed to set data for 'History'"), std::string::npos) << told;
    EXPECT_NE(told.find(ConfigFile().string()), std::string::npos) << told;
  }
}

// With the browser engine up and a page shown, SIGTERM still ends the program
// within 2 s, its settings saved.
TEST_F(Failures, SigtermWithAPageShownEndsTheProgramInTwoSeconds) {
  if (!privateNetwork_) GTEST_SKIP() << "no network of the test's own for the service's address";
  LoopbackServer service(SearchServerPort());
  service.setDefaultAnswer(ScriptedAnswer::ok("<html><body><h1>Калинка</h1></body></html>"));
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  ShowMainWindow(icon);
  ClickOn(QueryBox);
  desktop_->X().Type("Калинка");
  desktop_->X().Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return ShownResultsWindow().has_value(); }, kStart)) << DescribeShown();
  ASSERT_EQ(::kill(sonarix_->Pid(), SIGTERM), 0);
  const auto status = sonarix_->WaitForExit(milliseconds(2000));
  ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_NE(ReadBytes(ConfigFile()).find("History=\xD0\x9A"), std::string::npos) << ReadBytes(ConfigFile());
}

TEST_F(Failures, AFifoInPlaceOfTheSettingsFileHoldsNothingUp) {
  std::filesystem::create_directories(ConfigFile().parent_path());
  ASSERT_EQ(::mkfifo(ConfigFile().c_str(), 0600), 0);
  const WindowId icon = Launch();  // its icon docks
  OpenMenu(icon);                  // and its menu opens
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "menu.png");
  desktop_->X().Key("Escape");
  // The search window comes up with the defaults.
  ShowMainWindow(icon);
  ASSERT_EQ(::kill(sonarix_->Pid(), SIGTERM), 0);
  const auto status = sonarix_->WaitForExit(milliseconds(2000));
  ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  struct stat st {};
  ASSERT_EQ(::lstat(ConfigFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

}  // namespace
}  // namespace sonarix::e2e
