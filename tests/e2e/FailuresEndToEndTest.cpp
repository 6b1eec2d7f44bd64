// These tests check what the user meets when things break: a search whose
// connection is reset says so in a message box, as does one whose page finds
// the disk full; a settings file that can never be saved neither keeps "Выход"
// from ending the program (it asks first) nor holds up SIGTERM, whatever box
// is up; a FIFO in place of the settings file does not hold up the start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "SearchServer.h"
#include "e2e/SearchSession.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

class Failures : public PrivateSearchSessionTest {
 protected:
  void SetUp() override { prepareDesktop(); }

  // Waits for a window of the program shown besides `besides` and returns it.
  std::optional<WindowId> waitForBox(std::optional<WindowId> besides = std::nullopt,
                                     std::optional<WindowId> notThis = std::nullopt) {
    std::optional<WindowId> box;
    waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (w != besides && w != notThis) box = w;
          return box.has_value();
        },
        kStart);
    return box;
  }

  bool waitUntilGone(WindowId window) {
    return waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (w == window) return false;
          return true;
        },
        kShort);
  }

  // Presses a key in the box, given the focus first.
  void answer(WindowId box, const std::string& key) {
    desktop_->x().activate(box);
    desktop_->x().key(key);
  }

  // Chooses "Выход", whose save fails: the error report comes and is closed
  // with its OK; the question is shown, pictured and left open.
  WindowId exitUpToTheQuestion(WindowId icon, const std::string& picture) {
    chooseFromMenu(icon, 4);
    const auto report = waitForBox();
    if (!report) throw std::runtime_error("no error report after \"Выход\": " + describeShown());
    EXPECT_EQ(desktop_->x().name(*report), "Sonarix");
    desktop_->x().screenshot(desktop_->artifactDir() / "save-failed.png", *report);
    answer(*report, "Return");
    const auto question = waitForBox(std::nullopt, report);
    if (!question) throw std::runtime_error("no question after the report: " + describeShown());
    EXPECT_EQ(desktop_->x().name(*question), "Sonarix");
    desktop_->x().screenshot(desktop_->artifactDir() / picture, *question);
    return *question;
  }

  std::string logText(const std::string& name) const {
    return readBytes(desktop_->artifactDir() / (name + ".log"));
  }

  void writeResultFile() const { std::ofstream(resultFile()) << "previous page"; }
};

TEST_F(Failures, AResetConnectionIsToldInAMessageBox) {
  // The search goes through the proxy of the settings file, reset at three
  // points of the answer, then straight to the service's address, reset in the
  // body.
  LoopbackServer proxy;
  std::filesystem::create_directories(configFile().parent_path());
  std::ofstream(configFile()) << "[Settings]\nProxy=127.0.0.1\nProxyPort=" << proxy.port()
                              << "\nProxyEnable=True\n";
  std::unique_ptr<LoopbackServer> service;
  if (privateNetwork_) service = std::make_unique<LoopbackServer>(searchServerPort());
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
  WindowId icon = launch();
  // The window stays shown from one search to the next.
  std::optional<WindowId> window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.direct) {
      if (!service) {
        std::cout << "no network of the test's own: the direct case is left out\n";
        continue;
      }
      // The proxy is switched off in the settings file, for a run of its own.
      chooseFromMenu(icon, 4);
      ASSERT_TRUE(sonarix_->waitForExit(kStart)) << "still running after \"Выход\"";
      std::ofstream(configFile()) << "[Settings]\nProxyEnable=False\n";
      icon = launch("sonarix-direct");
      window.reset();
    }
    LoopbackServer& server = c.direct ? *service : proxy;
    server.setDefaultAnswer(c.answer);
    server.clearRequests();
    if (!window) window = showMainWindow(icon);
    desktop_->x().activate(*window);
    typeSearch();
    ASSERT_TRUE(server.waitForRequests(1, kStart));
    const auto box = waitForBox(window);
    ASSERT_TRUE(box) << "no message after the reset: " << describeShown();
    EXPECT_EQ(desktop_->x().name(*box), "Sonarix");
    desktop_->x().screenshot(desktop_->artifactDir() / (std::string(c.what) + ".png"));
    answer(*box, "Return");
    EXPECT_TRUE(waitUntilGone(*box)) << describeShown();
    EXPECT_TRUE(sonarix_->running());
  }
}

TEST_F(Failures, ExitWithASaveThatKeepsFailingAsksAndEndsOnlyOnYes) {
  std::filesystem::create_directories(configFile());  // A folder stands in the file's place.
  writeResultFile();
  const WindowId icon = launch();

  // On "Нет" the program goes on and keeps the result file.
  const WindowId first = exitUpToTheQuestion(icon, "question.png");
  answer(first, "Escape");
  EXPECT_TRUE(waitUntilGone(first)) << describeShown();
  EXPECT_FALSE(sonarix_->waitForExit(milliseconds(500))) << "ended on \"Нет\"";
  EXPECT_TRUE(std::filesystem::exists(resultFile()));

  // On "Да" (from the default "Нет", one Tab along) the program ends and takes its exit steps.
  const WindowId second = exitUpToTheQuestion(icon, "question-again.png");
  answer(second, "Tab");
  desktop_->x().key("space");
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Да\": " << describeShown();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(resultFile()));
  EXPECT_TRUE(std::filesystem::is_directory(configFile()));
}

TEST_F(Failures, SigtermEndsTheProgramInTwoSecondsWhenTheSettingsCannotBeSaved) {
  std::filesystem::create_directories(configFile());
  for (const bool asking : {false, true}) {
    SCOPED_TRACE(asking ? "while the question is up" : "idle");
    const std::string log = asking ? "sonarix-asking" : "sonarix";
    writeResultFile();
    const WindowId icon = launch(log);
    if (asking) exitUpToTheQuestion(icon, "question-before-sigterm.png");
    ASSERT_EQ(::kill(sonarix_->pid(), SIGTERM), 0);
    const auto status = sonarix_->waitForExit(milliseconds(2000));
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(resultFile()));
    const std::string told = logText(log);
    EXPECT_NE(told.find("Failed to set data for 'History'"), std::string::npos) << told;
    EXPECT_NE(told.find(configFile().string()), std::string::npos) << told;
  }
}

// A full disk under the program's folder fails each search with a message:
// nothing is written half, the previous page stays whole, the results window
// does not come, and the query is kept in the history.
TEST_F(Failures, AFullDiskFailsEachSearchWithAMessageAndKeepsThePreviousPage) {
  if (!privateMounts_) GTEST_SKIP() << "no mount namespace of the test's own for a full disk";
  if (!privateNetwork_) GTEST_SKIP() << "no network of the test's own for the service's address";
  LoopbackServer service(searchServerPort());
  service.setDefaultAnswer(ScriptedAnswer::ok("<html><body><h1>Калинка</h1></body></html>"));
  // The program's folder, a copy of the program in it, is a small file system filled up.
  SmallFileSystem app(appDir_, 96 * 1024);
  copyProgramInto(appDir_);
  writeResultFile();
  app.fill();
  const WindowId icon = launch();
  const WindowId window = showMainWindow(icon);
  for (const char* query : {"Калинка", "Коробейники"}) {
    SCOPED_TRACE(query);
    desktop_->x().activate(window);
    clickOn(kQueryBox);
    desktop_->x().type(query);
    desktop_->x().key("Return");
    const auto box = waitForBox(window);
    ASSERT_TRUE(box) << "no message of the page not saved: " << describeShown();
    EXPECT_EQ(desktop_->x().name(*box), "Sonarix");
    desktop_->x().screenshot(desktop_->artifactDir() / "page-not-saved.png");
    EXPECT_FALSE(shownResultsWindow().has_value());
    EXPECT_EQ(readBytes(resultFile()), "previous page");
    answer(*box, "Return");
    EXPECT_TRUE(waitUntilGone(*box)) << describeShown();
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(appDir_))
    if (entry.path().filename().string().rfind("temp.html.", 0) == 0)
      left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << "a half-written page is left: " << left.front();
  chooseFromMenu(icon, 4);
  ASSERT_TRUE(sonarix_->waitForExit(kStart)) << "still running after \"Выход\"";
  const std::string settings = readBytes(configFile());
  EXPECT_NE(settings.find("History=\xD0\x9A\xD0\xBE\xD1\x80"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\xD0\x9A\xD0\xB0\xD0\xBB"), std::string::npos) << settings;
}

// SIGTERM ends the program within a few seconds whatever box is up, in the
// order each comes: a report of a stored value at the start (before the
// program's event loop runs), "Выход"'s report of the failed save and its
// question, shown over that report or after a search. The settings lie on a
// full file system, the file there already, and no session bus answers.
TEST_F(Failures, SigtermEndsTheProgramWithEachBoxUp) {
  if (!privateMounts_) GTEST_SKIP() << "no mount namespace of the test's own for a full disk";
  std::unique_ptr<LoopbackServer> service;
  if (privateNetwork_) {
    service = std::make_unique<LoopbackServer>(searchServerPort());
    service->setDefaultAnswer(ScriptedAnswer::ok("<html><body><h1>Калинка</h1></body></html>"));
  }
  enum class Before { Start, Search };
  const struct {
    const char* name;
    Before before;
    int boxes;  // "Выход"'s boxes opened: none, the report, the report and the question
  } cases[] = {
      {"the start-up report", Before::Start, 0},
      {"the failed save's report over the start-up report", Before::Start, 1},
      {"the question over the start-up report", Before::Start, 2},
      {"the failed save's report after a search", Before::Search, 1},
      {"the question after a search", Before::Search, 2},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = "sonarix-" + std::to_string(++round);
    SmallFileSystem config(home_ / ".config", 64);
    std::filesystem::create_directories(configFile().parent_path());
    std::ofstream(configFile())
        << (c.before == Before::Start
                ? "[Settings]\nProxyPort=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\n"
                : "[Search]\nHistory=\n");
    config.fill();
    writeResultFile();
    const WindowId icon = launch(log, LeakCheck::None, [&](Environment environment) {
      return environment.set("DBUS_SESSION_BUS_ADDRESS",
                             "unix:path=" + (home_ / "no-session-bus").string());
    });
    std::optional<WindowId> besides;
    std::optional<WindowId> box;
    if (c.before == Before::Start) {
      box = waitForBox();
      ASSERT_TRUE(box) << "no report of the stored value: " << describeShown();
    } else {
      showMainWindow(icon);
      typeSearch();
      if (service) {
        ASSERT_TRUE(waitUntil([&] { return shownResultsWindow().has_value(); }, kStart))
            << describeShown();
        besides = shownResultsWindow();
      } else {
        answer(*waitForBox(mainWindow_), "Return");  // the connection's failure
        besides = mainWindow_;
      }
    }
    if (c.boxes >= 1) {
      // "Выход" as the user takes it: a right click on the icon, Up, Return.
      openMenu(icon);
      desktop_->x().key("Up");
      desktop_->x().key("Return");
      const auto report = waitForBox(besides, box);
      ASSERT_TRUE(report) << "no report of the failed save: " << describeShown();
      if (c.boxes >= 2) {
        answer(*report, "Return");
        box = waitForBox(besides, report);
        ASSERT_TRUE(box) << "no question after the report: " << describeShown();
      }
    }
    desktop_->x().screenshot(desktop_->artifactDir() / (log + ".png"));
    ASSERT_EQ(::kill(sonarix_->pid(), SIGTERM), 0);
    const auto status = sonarix_->waitForExit(milliseconds(3000));
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM: " << describeShown();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(resultFile())) << "the exit steps were taken";
    const std::string told = logText(log);
    EXPECT_NE(told.find("Failed to set data for"), std::string::npos) << told;
  }
}

// With the browser engine up and a page shown, SIGTERM still ends the program
// within 2 s, and the settings are saved.
TEST_F(Failures, SigtermWithAPageShownEndsTheProgramInTwoSeconds) {
  if (!privateNetwork_) GTEST_SKIP() << "no network of the test's own for the service's address";
  LoopbackServer service(searchServerPort());
  service.setDefaultAnswer(ScriptedAnswer::ok("<html><body><h1>Калинка</h1></body></html>"));
  const WindowId icon = launch("sonarix", LeakCheck::None);
  searchAndWaitForResults(icon);
  ASSERT_EQ(::kill(sonarix_->pid(), SIGTERM), 0);
  const auto status = sonarix_->waitForExit(milliseconds(2000));
  ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_NE(readBytes(configFile()).find("History=\xD0\x9A"), std::string::npos)
      << readBytes(configFile());
}

TEST_F(Failures, AFifoInPlaceOfTheSettingsFileHoldsNothingUp) {
  std::filesystem::create_directories(configFile().parent_path());
  ASSERT_EQ(::mkfifo(configFile().c_str(), 0600), 0);
  const WindowId icon = launch();  // The icon docks,
  openMenu(icon);                  // and its menu opens.
  desktop_->x().screenshot(desktop_->artifactDir() / "menu.png");
  desktop_->x().key("Escape");
  // The search window comes up with the defaults.
  showMainWindow(icon);
  ASSERT_EQ(::kill(sonarix_->pid(), SIGTERM), 0);
  const auto status = sonarix_->waitForExit(milliseconds(2000));
  ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  struct stat st {};
  ASSERT_EQ(::lstat(configFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

}  // namespace
}  // namespace sonarix::e2e
