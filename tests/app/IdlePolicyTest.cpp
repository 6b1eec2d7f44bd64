// The idle policy against short delays: a real main window and dialog, the
// browser and fetch processes' clients (with shell scripts for programs that
// speak the browser's protocol or take requests, each ending with its input)
// and a record of the memory calls; then the real helper programs.
#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AboutDialog.h"
#include "BrowserClient.h"
#include "BrowserProtocol.h"
#include "HttpClient.h"
#include "IdlePolicy.h"
#include "MainWindow.h"
#include "MemoryRelease.h"
#include "support/BrowserHome.h"
#include "support/LoopbackServer.h"

namespace sonarix {

void PrintTo(IdlePolicy::Release what, std::ostream* out) {
  *out << QMetaEnum::fromType<IdlePolicy::Release>().valueToKey(int(what));
}

namespace {

using Release = IdlePolicy::Release;

constexpr int kWaitMs = 30000;
// How long a step's releases may take to come, helper processes' ends included.
constexpr int kReleaseWaitMs = 10000;
// The delays of the table, each thing's its own, so that the order of what is
// released tells which time ran out first.
constexpr IdlePolicy::Delays kDelays{50, 100, 150, 0};
// How long nothing more may be released once a step's releases have come:
// longer than every delay, so that each step starts with no time running.
constexpr int kQuietMs = 400;

// The memory calls, by name, in order.
class RecordedMemory final : public MemoryRelease {
 public:
  void trimHeap() override { calls.emplace_back("trim"); }
  void releaseUnsharedCodePages() override { calls.emplace_back("code"); }
  void releaseDataFilePages() override { calls.emplace_back("data"); }
  void releaseUnusedStack() override { calls.emplace_back("stack"); }

  std::vector<std::string> calls;
};

// Programs and files of the test's own, in a temporary folder.
class Files {
 public:
  QString write(const char* name, const QByteArray& text, bool executable = false) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }

 private:
  QTemporaryDir dir_;
};

enum class Action {
  ShowMain,
  HideMain,
  HideAndShowMain,  // hidden, and shown again at once
  Busy,             // a search starts
  Idle,             // the search ends
  ShowResults,      // a page is shown in the results window
  HideResults,
  Play,
  Silence,
  Download,
  DownloadEnds,
  ShowDialog,  // the About dialog, made unless it exists
  HideDialog,
  BoxUp,  // a message box, application-modal
  BoxDown,
  KillBrowser,
};

struct Step {
  Action action;
  /// What is released after it, in this order, and nothing else.
  std::vector<Release> released;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Case& sequence, std::ostream* out) {
  *out << sequence.name;
}

// What the release of each thing must have left behind when it is told.
struct Released {
  Release what;
  qint64 afterMs;  // since the action of its step
  bool done;
};

class Program {
 public:
  Program()
      : browser_(files_.write("browser",
                              // Show and hide are told as done, navigate sends
                              // the reports its file holds.
                              "#!/bin/sh\n"
                              "while IFS= read -r line; do\n"
                              "  case \"$line\" in\n"
                              "    show) echo shown ;;\n"
                              "    hide) echo hidden ;;\n"
                              "    'navigate '*) cat \"${line#navigate }\" ;;\n"
                              "  esac\n"
                              "done\n",
                              true)),
        http_(files_.write("fetch", "#!/bin/sh\nexec cat >/dev/null\n", true), nullptr),
        policy_(main_, browser_, http_, memory_, kDelays) {
    QObject::connect(&policy_, &IdlePolicy::released, &policy_, [this](Release what) {
      released_.push_back({what, clock_.elapsed(), isDone(what)});
    });
  }
  ~Program() {
    if (box_) box_->done(0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Carries out the step and checks what is released after it, when, and
  // what each release left behind.
  void run(const Step& step) {
    const std::size_t before = released_.size();
    clock_.restart();
    perform(step.action);
    const std::size_t expected = before + step.released.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return released_.size() >= expected; }, kReleaseWaitMs));
    QTest::qWait(kQuietMs);
    std::vector<Release> got;
    for (std::size_t i = before; i < released_.size(); ++i) {
      const Released& release = released_[i];
      got.push_back(release.what);
      SCOPED_TRACE(::testing::PrintToString(release.what));
      // A coarse timer may end a little early: Qt moves its end by up to 5 %
      // to wake up together with other timers.
      EXPECT_GE(release.afterMs, kDelays.of(release.what) * 9 / 10) << "released before its time";
      EXPECT_TRUE(release.done) << "released, and still there";
    }
    EXPECT_EQ(got, step.released);
  }

  // The memory calls that the releases so far stand for: the heap trimmed after
  // the windows, and everything once all is gone.
  std::vector<std::string> expectedMemoryCalls() const {
    std::vector<std::string> calls;
    for (const Released& release : released_) {
      if (release.what == Release::Windows) calls.emplace_back("trim");
      if (release.what == Release::Pages)
        calls.insert(calls.end(), {"code", "data", "stack", "trim"});
    }
    return calls;
  }
  const std::vector<std::string>& memoryCalls() const { return memory_.calls; }

 private:
  bool isDone(Release what) const {
    switch (what) {
      case Release::Windows:
        return !main_.hasWidgets() && dialog_ == nullptr;
      case Release::BrowserProcess:
      case Release::FetchProcess:
        return true;  // asked to end: their ends are the pages' to wait for
      case Release::Pages:
        break;
    }
    return !main_.hasWidgets() && dialog_ == nullptr && !browser_.isRunning() && !http_.isLoaded();
  }

  void report(const char* name, const char* reports) {
    browser_.navigate(files_.write(name, reports));
  }

  void perform(Action action) {
    switch (action) {
      case Action::ShowMain:
        main_.showSearch();
        break;
      case Action::HideMain:
        main_.hide();
        break;
      case Action::HideAndShowMain:
        main_.hide();
        main_.showSearch();
        break;
      case Action::Busy:
        main_.setBusy();
        break;
      case Action::Idle:
        main_.setIdle();
        break;
      case Action::ShowResults:
        report("page", "loaded\n");
        browser_.show();
        break;
      case Action::HideResults:
        browser_.hide();
        break;
      case Action::Play:
        report("plays", "audible 1\n");
        break;
      case Action::Silence:
        report("silent", "audible 0\n");
        break;
      case Action::Download:
        report("downloads", "downloading 1\n");
        break;
      case Action::DownloadEnds:
        report("downloaded", "downloading 0\n");
        break;
      case Action::ShowDialog:
        if (!dialog_) {
          dialog_ = std::make_unique<AboutDialog>();
          policy_.watch(*dialog_, [this] { dialog_.reset(); });
        }
        dialog_->show();
        break;
      case Action::HideDialog:
        dialog_->hide();
        break;
      case Action::BoxUp:
        box_ = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Sonarix"),
                                             QStringLiteral("Ошибка."));
        box_->setWindowModality(Qt::ApplicationModal);
        box_->show();
        break;
      case Action::BoxDown:
        box_->done(0);
        box_.reset();
        break;
      case Action::KillBrowser:
        ASSERT_GT(browser_.processId(), 0);
        ::kill(pid_t(browser_.processId()), SIGKILL);
        break;
    }
  }

  Files files_;
  MainWindow main_;
  BrowserClient browser_;
  HttpClient http_;
  RecordedMemory memory_;
  IdlePolicy policy_;
  std::unique_ptr<AboutDialog> dialog_;
  std::unique_ptr<QMessageBox> box_;
  QElapsedTimer clock_;
  std::vector<Released> released_;
};

using A = Action;
using R = Release;

// Nothing goes while anything is shown, a search runs, the page plays or
// downloads, or a message box is up; but the fetch process, which only
// searches need, does not wait for the results window. Then each thing goes
// its own delay after the last of those ended, the pages once all else has.
const Case kCases[] = {
    {"the main window shown and hidden",
     {{A::ShowMain, {}},
      {A::HideMain, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}},
      {A::ShowMain, {}},
      {A::HideMain, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}}}},
    {"a showing stops the time",
     {{A::ShowMain, {}},
      {A::HideAndShowMain, {}},
      {A::HideMain, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}}}},
    {"a search under way with the main window hidden",
     {{A::ShowMain, {}},
      {A::Busy, {}},
      {A::HideMain, {}},
      {A::Idle, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}}}},
    {"a search that starts hidden", {{A::Busy, {}}, {A::Idle, {R::Windows, R::Pages}}}},
    {"a page shown after a search",
     {{A::ShowMain, {}},
      {A::Busy, {}},
      {A::Idle, {}},
      {A::ShowResults, {}},
      {A::HideMain, {R::FetchProcess}},
      {A::HideResults, {R::Windows, R::BrowserProcess, R::Pages}}}},
    {"a page that plays with its window closed",
     {{A::ShowMain, {}},
      {A::ShowResults, {}},
      {A::Play, {}},
      {A::HideMain, {R::FetchProcess}},
      {A::HideResults, {}},
      {A::Silence, {R::Windows, R::BrowserProcess, R::Pages}}}},
    {"a download with the windows closed",
     {{A::ShowMain, {}},
      {A::ShowResults, {}},
      {A::Download, {}},
      {A::HideResults, {}},
      {A::HideMain, {R::FetchProcess}},
      {A::DownloadEnds, {R::Windows, R::BrowserProcess, R::Pages}}}},
    {"a dialog shown",
     {{A::ShowMain, {}},
      {A::ShowDialog, {}},
      {A::HideMain, {}},
      {A::HideDialog, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}}}},
    {"a dialog alone", {{A::ShowDialog, {}}, {A::HideDialog, {R::Windows, R::Pages}}}},
    {"a message box up",
     {{A::ShowMain, {}},
      {A::BoxUp, {}},
      {A::HideMain, {}},
      {A::BoxDown, {R::Windows, R::BrowserProcess, R::FetchProcess, R::Pages}}}},
    {"a browser process that crashes",
     {{A::ShowMain, {}},
      {A::ShowResults, {}},
      {A::HideMain, {R::FetchProcess}},
      {A::KillBrowser, {R::Windows, R::Pages}}}},
};

class IdlePolicyTable : public ::testing::TestWithParam<Case> {};

TEST_P(IdlePolicyTable, ReleasesEachThingItsDelayAfterNothingNeedsIt) {
  Program program;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    program.run(GetParam().steps[i]);
  }
  EXPECT_EQ(program.memoryCalls(), program.expectedMemoryCalls());
}

INSTANTIATE_TEST_SUITE_P(Sequences, IdlePolicyTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The helper processes as the program runs them, the real programs: the main
// window's showing starts both and keeps them; the fetch process ends its
// delay after the last search with the main window hidden, the browser
// process its delay after its window and the main window were both hidden.
class IdlePolicyWithHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    test::useBrowserHome(home_);
    QObject::connect(&browser_, &BrowserClient::reported, &browser_,
                     [this](const HelperMessage& report) { reports_.push_back(report.verb); });
  }
  void TearDown() override { browser_.stop(); }

  bool waitForReport(std::string_view verb) {
    return QTest::qWaitFor(
        [&] { return std::find(reports_.begin(), reports_.end(), verb) != reports_.end(); },
        kWaitMs);
  }

  static IdlePolicy::Delays delays() {
    IdlePolicy::Delays delays;
    delays.windowsMs = std::numeric_limits<int>::max();
    delays.browserMs = 500;
    delays.fetchMs = 300;
    return delays;
  }

  QTemporaryDir home_;
  MainWindow main;
  BrowserClient browser_{QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM)};
  HttpClient http_{QStringLiteral(SONARIX_TEST_FETCH_PROGRAM), nullptr};
  RecordedMemory memory_;
  IdlePolicy policy_{main, browser_, http_, memory_, delays()};
  std::vector<std::string> reports_;
};

TEST_F(IdlePolicyWithHelpers, TheyStartWhenASearchIsLikelyAndEndWhenIdle) {
  test::LoopbackServer server;
  server.setDefaultAnswer(test::ScriptedAnswer::status(200, "page"));
  QTest::qWait(50);
  EXPECT_FALSE(browser_.isRunning()) << "started before anything asked for it";
  EXPECT_FALSE(http_.isLoaded()) << "started before anything asked for it";

  main.showSearch();
  EXPECT_TRUE(browser_.isRunning()) << "not started by the shown main window";
  EXPECT_TRUE(http_.isLoaded()) << "not started by the shown main window";
  QTest::qWait(1500);
  EXPECT_TRUE(browser_.isRunning()) << "ended while the main window is shown";
  EXPECT_TRUE(http_.isLoaded()) << "ended while the main window is shown";

  // A search, with the main window shown: both stay.
  int endings = 0;
  QObject::connect(&http_, &HttpClient::succeeded, &http_, [&endings] { ++endings; });
  main.setBusy();
  http_.get(QByteArray::fromStdString(server.url("/a")));
  ASSERT_TRUE(QTest::qWaitFor([&endings] { return endings == 1; }, kWaitMs));
  main.setIdle();
  QTest::qWait(800);
  EXPECT_TRUE(http_.isLoaded()) << "ended after a search while the main window is shown";

  // Its page shown and the main window hidden: the fetch process ends, the
  // browser process stays while its window is shown.
  QFile page(home_.filePath(QStringLiteral("page.html")));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<title>page</title>");
  page.close();
  browser_.navigate(page.fileName());
  browser_.show();
  ASSERT_TRUE(waitForReport(browser_report::kLoaded));
  main.hide();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !http_.isLoaded(); }, kWaitMs))
      << "the fetch process still runs with the main window hidden";
  QTest::qWait(1500);
  EXPECT_TRUE(browser_.isRunning()) << "ended while its window is shown";

  browser_.hide();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !browser_.isRunning(); }, kWaitMs))
      << "still running with its window hidden";

  // The main window's showing starts both again; its hiding without a search ends them.
  main.showSearch();
  EXPECT_TRUE(browser_.isRunning());
  EXPECT_TRUE(http_.isLoaded());
  main.hide();
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return !browser_.isRunning() && !http_.isLoaded(); }, kWaitMs))
      << "still running with the main window hidden";
}

}  // namespace
}  // namespace sonarix
