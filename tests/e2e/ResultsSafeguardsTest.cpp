// These tests check the results window's safeguards on the real program, its
// search answered by a loopback server at the search service's address: the
// page's script learns no local path of its file, a page that takes too much
// memory gives way to one that says so, and an ended engine zygote ends the
// browser process, which the next search replaces.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/SearchSession.h"
#include "e2e/harness/Clipboard.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

// The memory cap the browser process is given for the test, in MiB, so that a
// page reaches it soon.
constexpr std::int64_t kTestCapMb = 512;

const std::string kMemoryPageText = "Страница заняла слишком много памяти и была закрыта.";

// Returns the text of process pid's command line, its arguments separated by spaces.
std::string commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// Returns the state letter of process pid ('Z' for a defunct one), or 0 when it is gone.
char stateOf(pid_t pid) {
  const auto status = processStatus(pid);
  return status ? status->state : 0;
}

// Returns the parent of process pid, or 0 when it is gone.
pid_t parentOf(pid_t pid) {
  const auto status = processStatus(pid);
  return status ? status->parent : 0;
}

// Lists the engine's zygotes, the browser process's children that the engine
// forks its page processes from.
std::vector<pid_t> zygotesOf(pid_t browser) {
  std::vector<pid_t> found;
  for (const pid_t pid : descendantsOf(browser))
    if (parentOf(pid) == browser && stateOf(pid) != 'Z' &&
        commandLine(pid).find("--type=zygote") != std::string::npos)
      found.push_back(pid);
  return found;
}

// Lists the page processes of the browser process: the children of its zygotes (which
// keep the zygote's command line), the defunct ones left out.
std::vector<pid_t> pageProcessesOf(pid_t browser) {
  const std::vector<pid_t> zygotes = zygotesOf(browser);
  std::vector<pid_t> found;
  for (const pid_t pid : descendantsOf(browser))
    if (stateOf(pid) != 'Z' && std::ranges::find(zygotes, parentOf(pid)) != zygotes.end())
      found.push_back(pid);
  return found;
}

// Describes the processes below pid, one a line, for messages.
std::string processesBelow(pid_t pid) {
  std::string text;
  for (const pid_t child : descendantsOf(pid))
    text += '\n' + std::to_string(child) + " (parent " + std::to_string(parentOf(child)) +
            "): " + commandLine(child);
  return text;
}

// Returns the soft limit of process pid's data segment in bytes (-1: unlimited), or
// nothing when the process is gone.
std::optional<std::int64_t> dataLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max data size")) continue;
    std::istringstream values(line.substr(std::string_view("Max data size").size()));
    std::string soft;
    values >> soft;
    return soft == "unlimited" ? -1 : std::stoll(soft);
  }
  return std::nullopt;
}

// Returns the data segment of process pid in KiB (VmData), or 0 when it is gone.
long dataKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmData:")) return std::stol(line.substr(7));
  return 0;
}

// Decodes the %XX escapes of a query (and "+" as a space).
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

class ResultsSafeguards : public SearchSessionTest {
 protected:
  // The server listens at the service's fixed address; in a network of the
  // test's own, a service running on the machine does not stand in the way.
  static void SetUpTestSuite() { privateNetwork_ = enterPrivateNetwork(); }
  static inline bool privateNetwork_ = false;

  // Starts the server, the desktop and the program, whose environment `adjust` may
  // change; returns the tray icon. Every run shows a page, so none checks for
  // leaks at exit.
  WindowId start(const std::function<Environment(Environment)>& adjust = nullptr) {
    try {
      server_ = std::make_unique<test::LoopbackServer>(searchServerPort());
    } catch (const std::exception& error) {
      throw std::runtime_error(
          std::string(error.what()) +
          (privateNetwork_ ? "" : " (no network of the test's own: is a search service running?)"));
    }
    prepareDesktop();
    return launch("sonarix", LeakCheck::None, adjust);
  }

  // Answers the next search with page, searches from the tray and waits for the
  // results window.
  void searchShowing(WindowId icon, const std::string& page) {
    server_->answer("/search.php", test::ScriptedAnswer::ok(page));
    showMainWindow(icon);
    desktop_->x().type("x");
    desktop_->x().key("Return");
    if (!waitUntil([&] { return shownResultsWindow().has_value(); }, kStart))
      throw std::runtime_error("no results window: " + describeShown());
  }

  // Copies the whole text the results window shows, as the user does with Ctrl+A,
  // Ctrl+C; the text is empty while no results window is shown. The browser
  // process may make the window's X window anew while it starts, so the window is
  // looked for each time.
  std::string shownText() {
    auto& x = desktop_->x();
    try {
      const auto results = shownResultsWindow();
      if (!results) return "";
      x.activate(*results);
      x.key("ctrl+a");
      x.key("ctrl+c");
    } catch (const std::runtime_error&) {
      return "";
    }
    return clipboardText(desktop_->display(), milliseconds(1000)).value_or("");
  }

  // Waits until the results window shows exactly `text`; returns what it showed last.
  std::string waitForShownText(const std::string& text) {
    std::string shown;
    waitUntil([&] { return (shown = shownText()) == text; }, kStart);
    return shown;
  }

  std::unique_ptr<test::LoopbackServer> server_;
};

const std::string kPlainPage = "<html><body><p>Results</p></body></html>";

// The page is shown under an address of its own: what its script reads of its
// address and its referrer, and what the engine sends as the referrer, name no
// local file, no home folder and no cache.
TEST_F(ResultsSafeguards, ThePageLearnsNoLocalPathOfItsFile) {
  const WindowId icon = start();
  const std::string site = "http://" + std::string(kSearchServerHost);
  const std::string page = "<html><body>where<script>new Image().src = '" + site +
                           "/where?href=' + encodeURIComponent(location.href) + '&url=' + "
                           "encodeURIComponent(document.URL) + '&referrer=' + "
                           "encodeURIComponent(document.referrer);</script></body></html>";
  searchShowing(icon, page);
  ASSERT_TRUE(waitUntil([&] { return server_->received("/where"); }, kStart))
      << "the page's script told nothing";
  std::string told;
  for (const auto& request : server_->requests())
    if (request.path() == "/where")
      told = percentDecoded(request.pathAndQuery()) + '\n' + request.raw;
  EXPECT_NE(told.find("href=sonarix-page://results/temp.html&url=sonarix-page://results/temp.html"),
            std::string::npos)
      << told;
  const std::string local[] = {"file:", home_.string(), appDir_.string(),
                               desktop_->artifactDir().string(), ".cache"};
  for (const std::string& part : local)
    EXPECT_EQ(told.find(part), std::string::npos) << part << " told to the server:\n" << told;
  exitFromTheMenu(icon);
}

// With the cap lowered for the test, a page that allocates plain arrays without end
// is held at the cap and gives way to the page that says why; the tray menu opens
// meanwhile, and the next search shows its page.
TEST_F(ResultsSafeguards, APageThatTakesTooMuchMemoryGivesWayToThePageThatSaysSo) {
  const WindowId icon = start([](Environment environment) {
    environment.set("SONARIX_PAGE_MEMORY_CAP_MB", std::to_string(kTestCapMb));
    return environment;
  });
  constexpr std::int64_t kCap = kTestCapMb * 1024 * 1024;
  // The page grows by some 80 MB a second, so that its process is seen before its end.
  const std::string hungry =
      "<html><body>hungry<script>const keep = []; setInterval(() => {"
      "const a = new Array(1 << 20); for (let j = 0; j < a.length; j++) a[j] = j + 0.5;"
      "keep.push(a); }, 100);</script></body></html>";
  searchShowing(icon, hungry);
  const auto browsers = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(browsers.size(), 1u);
  std::optional<std::int64_t> limit;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const pid_t renderer : pageProcessesOf(browsers.front()))
          if ((limit = dataLimit(renderer))) return true;
        return false;
      },
      kStart))
      << "no page process under the browser process: " << processesBelow(browsers.front());
  EXPECT_EQ(*limit, kCap) << "the page process's data limit is not the cap given";

  // The tray menu opens (openMenu throws when it does not) and closes again.
  ASSERT_NO_THROW(openMenu(icon));
  desktop_->x().screenshot(desktop_->artifactDir() / "menu-while-hungry.png");
  desktop_->x().key("Escape");

  long peakKiB = 0;
  std::string shown;
  waitUntil(
      [&] {
        for (const pid_t renderer : pageProcessesOf(browsers.front()))
          peakKiB = std::max(peakKiB, dataKiB(renderer));
        return (shown = shownText()) == kMemoryPageText;
      },
      kStart);
  EXPECT_EQ(shown, kMemoryPageText);
  EXPECT_LE(std::int64_t(peakKiB) * 1024, kCap) << "a page process went past the cap";
  desktop_->x().screenshot(desktop_->artifactDir() / "memory-page.png");
  EXPECT_EQ(browserProcessesOf(sonarix_->pid()), browsers) << "the browser process was replaced";

  searchShowing(icon, kPlainPage);
  EXPECT_EQ(waitForShownText("Results"), "Results");
  exitFromTheMenu(icon);
}

// Killing the engine's zygote ends the browser process within seconds, leaving no
// defunct process under the program, and the next search shows its page from a
// new browser process.
TEST_F(ResultsSafeguards, AnEndedZygoteEndsTheBrowserProcessAndTheNextSearchStartsANewOne) {
  const WindowId icon = start();
  searchShowing(icon, kPlainPage);
  ASSERT_EQ(waitForShownText("Results"), "Results");
  const auto browsers = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(browsers.size(), 1u);
  const pid_t browser = browsers.front();
  const std::vector<pid_t> zygotes = zygotesOf(browser);
  ASSERT_FALSE(zygotes.empty()) << "no zygote under the browser process";

  ASSERT_EQ(::kill(zygotes.front(), SIGKILL), 0);
  EXPECT_TRUE(waitUntil(
      [&] { return !std::filesystem::exists("/proc/" + std::to_string(browser)); }, kShort))
      << "the browser process stays (or stays defunct) without its zygote";
  const auto defunct = [&] {
    std::vector<pid_t> found;
    for (const pid_t pid : descendantsOf(sonarix_->pid()))
      if (stateOf(pid) == 'Z') found.push_back(pid);
    return found;
  };
  EXPECT_TRUE(waitUntil([&] { return defunct().empty(); }, kShort));
  EXPECT_EQ(defunct(), std::vector<pid_t>{}) << "defunct processes under the program";
  const std::string log = readBytes(desktop_->artifactDir() / "sonarix.log");
  EXPECT_NE(log.find("the engine's zygote has ended: ending"), std::string::npos) << log;

  searchShowing(icon, kPlainPage);
  EXPECT_EQ(waitForShownText("Results"), "Results");
  const auto replaced = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced.front(), browser);
  desktop_->x().screenshot(desktop_->artifactDir() / "after-zygote.png");
  exitFromTheMenu(icon);
}

}  // namespace
}  // namespace sonarix::e2e
