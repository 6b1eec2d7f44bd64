// The engine's page processes as the results window keeps them: a page that
// allocates without end is held at the memory cap and, once its process has to
// end, gives way to a page that says so; an ended zygote, without which the
// engine can start no page process, is told. They run in a binary of their own:
// the cap, lowered here, stays on the engine's zygote, and the zygote is killed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "BrowserPage.h"
#include "BrowserWindow.h"
#include "BrowserWindowTest.h"

namespace sonarix {
namespace {

using test::kLoadTimeoutMs;

// The cap is lowered to this, so that a page reaches it soon.
constexpr qint64 kTestCap = qint64(512) * 1024 * 1024;

// Returns the value in kB of the line called name in /proc/pid/status, -1 when
// the process has gone.
long statusKb(qint64 pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  return -1;
}

// Returns the line of /proc/pid/stat from its state on: state, parent, ...
std::string statFields(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close == std::string::npos ? std::string() : text.substr(close + 2);
}

// Lists the child processes of this one whose command line holds part.
std::vector<pid_t> children(const std::string& part) {
  std::vector<pid_t> found;
  const std::string parent = " " + std::to_string(getpid()) + " ";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fields = statFields(pid);
    if (fields.size() < 2 || fields.compare(1, parent.size(), parent) != 0) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string command((std::istreambuf_iterator<char>(cmdline)), {});
    if (command.find(part) != std::string::npos) found.push_back(pid_t(std::stol(pid)));
  }
  return found;
}

class PageProcesses : public test::BrowserWindowTest {
 protected:
  PageProcesses() : BrowserWindowTest(kTestCap) {}

  // A page process that was ended answers late or never: then the text is empty.
  QString bodyText() {
    return runScript(QStringLiteral("document.body ? document.body.innerText : ''"))
        .value_or(QVariant())
        .toString();
  }
};

// A page that allocates without end, each way a script can: its process never holds
// more than the cap, and a process whose heap cannot grow is ended and its page
// replaced by one that says why. The next page shows as usual.
TEST_F(PageProcesses, APageThatTakesTooMuchMemoryIsHeldAtTheCapAndClosed) {
  const struct {
    const char* name;
    const char* allocate;  // one step, run again and again
    bool ended;            // whether the engine ends the page's process at the cap
  } cases[] = {
      {"plain arrays",
       "const a = new Array(1 << 20); for (let j = 0; j < a.length; j++) a[j] = j + 0.5;"
       "keep.push(a);",
       true},
      {"typed arrays", "keep.push(new Uint8Array(32 << 20).fill(1));", false},
  };
  const QString next = writeFile(QStringLiteral("next.html"), "<title>next</title>");
  for (const auto& c : cases) {
    const QString page =
        writeFile(QStringLiteral("temp.html"),
                  QByteArray("<title>hungry</title><script>const keep = []; setInterval(() => {"
                             "for (let i = 0; i < 4; i++) { ") +
                      c.allocate + "} }, 10);</script>");
    ASSERT_TRUE(navigateAndWait(page)) << c.name;
    const qint64 process = window_.page().renderProcessPid();
    ASSERT_GT(process, 0);
    QSignalSpy ended(&window_.page(), &QWebEnginePage::renderProcessTerminated);
    long peakKb = 0;
    QElapsedTimer took;
    took.start();
    // The test looks at the process's memory as it grows; the window does not.
    while (ended.isEmpty() && took.elapsed() < 30000) {
      const long data = statusKb(process, "VmData");
      const long resident = statusKb(process, "VmRSS");
      if (data < 0) break;
      EXPECT_LE(data * 1024, kTestCap) << c.name << ": past the cap";
      peakKb = std::max(peakKb, resident);
      if (!c.ended && took.elapsed() > 8000) break;
      QTest::qWait(20);
    }
    std::cout << c.name << ": the page process's peak was " << peakKb / 1024 << " MB resident, "
              << (c.ended ? "ended" : "held at the cap") << " after " << took.elapsed() << " ms\n";
    if (c.ended) {
      ASSERT_TRUE(!ended.isEmpty() || ended.wait(kLoadTimeoutMs)) << c.name << ": not ended";
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            return bodyText() ==
                   QStringLiteral("Страница заняла слишком много памяти и была закрыта.");
          },
          kLoadTimeoutMs))
          << c.name << ": " << bodyText().toStdString();
    }
    ASSERT_TRUE(navigateAndWait(next)) << c.name;
    EXPECT_EQ(window_.page().title(), QStringLiteral("next")) << c.name;
  }
}

// Killing the engine's zygote leaves the engine unable to start a page process:
// the window tells so at once, and the browser process ends on it.
TEST_F(PageProcesses, AnEndedZygoteIsTold) {
  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), "<title>x</title>")));
  const std::vector<pid_t> zygotes = children("--type=zygote");
  ASSERT_FALSE(zygotes.empty());
  QSignalSpy lost(&window_, &BrowserWindow::engineLost);
  ASSERT_EQ(::kill(zygotes.front(), SIGKILL), 0);
  EXPECT_TRUE(lost.wait(5000));
  QTest::qWait(500);
  EXPECT_EQ(lost.count(), 1) << "told more than once";
}

}  // namespace
}  // namespace sonarix
