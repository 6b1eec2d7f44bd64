// These tests search as the user does, against the real search service: the
// program runs on a desktop with a tray, the service beside it at the address
// the program was built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Windows1251.h"
#include "e2e/SearchSession.h"
#include "e2e/harness/PrivateNetwork.h"
#include "e2e/harness/ScreenClock.h"
#include "e2e/harness/SearchService.h"
#include "support/RawHttp.h"

namespace sonarix::e2e {
namespace {

std::string cp1251(const std::string& utf8) {
  return encodeWindows1251(utf8);
}

const std::string kStartMarker = cp1251("<!-- От сих -->");
const std::string kEndMarker = cp1251("<!-- До сих -->");

// Cuts every marked section out of the page, markers and all, which leaves what
// the result file must hold of the service's page.
std::string withoutMarkedSections(std::string page) {
  for (;;) {
    const auto start = page.find(kStartMarker);
    if (start == std::string::npos) return page;
    const auto end = page.find(kEndMarker, start);
    if (end == std::string::npos) return page;
    page.erase(start, end + kEndMarker.size() - start);
  }
}

bool contains(const std::string& bytes, const std::string& utf8) {
  return bytes.find(cp1251(utf8)) != std::string::npos;
}

enum class Mode { Name, Words, Singer };
enum class Category { Mp3, Chords };

struct SearchCase {
  const char* label;
  Mode mode;
  Category category;   // This is clicked; a phrase search takes chords by itself.
  std::string query;   // This is typed, in UTF-8.
  std::string target;  // The service must see this request target, in UTF-8.
  std::string title;   // The page must list this song.
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) {
  return out << c.label;
}

const SearchCase kSearchCases[] = {
    {"NameMp3", Mode::Name, Category::Mp3, "Калинка",
     "/search.php?searchtype=songname&searchwhat=mp3&words=Калинка", "Калинка"},
    {"WordsForceChords", Mode::Words, Category::Mp3, "полным-полна коробушка",
     "/search.php?searchtype=words&searchwhat=chords&words=полным+полна+коробушка", "Коробейники"},
    {"SingerChords", Mode::Singer, Category::Chords, "Вольница",
     "/search.php?searchtype=singername&searchwhat=chords&words=Вольница", "Ой, то не вечер"},
};

class ServiceSearch : public SearchSessionTest {
 protected:
  // The service listens at its fixed address; in a network of the test's own,
  // a service running on the machine does not stand in the way.
  static void SetUpTestSuite() { privateNetwork_ = enterPrivateNetwork(); }

  void SetUp() override {
    prepareDesktop();
    try {
      service_ = std::make_unique<SearchService>(serverPath(), SONARIX_E2E_SERVICE_PORT,
                                                 desktop_->artifactDir() / "sonarix-server.log");
    } catch (const std::exception& error) {
      FAIL() << error.what()
             << (privateNetwork_
                     ? ""
                     : " (no network of the test's own: does a service run on that port?)");
    }
  }

  static inline bool privateNetwork_ = false;
  std::unique_ptr<SearchService> service_;
};

class ServiceSearchModes : public ServiceSearch,
                           public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ServiceSearchModes, ShowsTheCleanedPageThatListsTheSong) {
  const SearchCase& c = GetParam();
  const WindowId icon = launch("sonarix", LeakCheck::None);
  auto& x = desktop_->x();
  showMainWindow(icon);

  switch (c.mode) {
    case Mode::Name:
      clickOn(kForNameButton);
      break;
    case Mode::Words:
      clickOn(kForWordsButton);
      break;
    case Mode::Singer:
      clickOn(kForSingerButton);
      break;
  }
  clickOn(c.category == Category::Mp3 ? kWhereMp3Button : kWhereChordsButton);
  clickOn(kQueryBox);
  x.type(c.query);
  x.key("Return");

  std::optional<WindowId> results;
  ASSERT_TRUE(waitUntil([&] { return (results = shownResultsWindow()).has_value(); }, kStart))
      << describeShown();
  ASSERT_TRUE(service_->waitForLoggedTargets(1, kShort));
  const auto targets = service_->loggedTargets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(decodeWindows1251(targets[0]), c.target);

  const std::string page = readBytes(resultFile());
  const auto served = testing::rawGet(service_->port(), cp1251(c.target));
  ASSERT_EQ(served.status, 200);
  // The service's page has the site's frame in marked sections; the program
  // keeps the rest byte for byte.
  ASSERT_NE(served.body.find(kStartMarker), std::string::npos);
  ASSERT_TRUE(contains(served.body, "Главная"));
  EXPECT_EQ(page, withoutMarkedSections(served.body));
  EXPECT_TRUE(contains(page, "\">" + c.title + "</a>")) << decodeWindows1251(page);
  EXPECT_EQ(page.find(kStartMarker), std::string::npos);
  EXPECT_EQ(page.find(kEndMarker), std::string::npos);
  for (const char* frameText :
       {"Главная", "Каталог", "О сайте", "быстрый поиск музыки", "Демонстрационный каталог"})
    EXPECT_FALSE(contains(page, frameText)) << frameText;

  // The main window goes away, and the browser draws the page.
  EXPECT_TRUE(waitUntil([&] { return shownWindows() == std::vector<WindowId>{*results}; }, kShort))
      << describeShown();
  bool drawn = false;
  waitUntil(
      [&] {
        if (!sonarix_->running()) return true;
        try {
          drawn = pageDrawn(x.capture(*results));
        } catch (const std::runtime_error&) {
          drawn = false;  // The window went: the program is looked at next.
        }
        return drawn;
      },
      kStart, milliseconds(200));
  ASSERT_TRUE(sonarix_->running())
      << "the program ended while it showed the page (see sonarix.log)";
  EXPECT_TRUE(drawn);
  x.screenshot(desktop_->artifactDir() / "results.png", *results);
}

// Returns the PSS of process pid by the file mapped (the heap and the like by kind), in KiB.
std::map<std::string, long> pssByFile(pid_t pid) {
  std::map<std::string, long> byFile;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string file;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < 16) {
      const auto slash = line.find_first_of("/[");
      file = slash == std::string::npos ? "[anonymous]" : line.substr(slash);
    } else if (line.rfind("Pss:", 0) == 0) {
      byFile[file] += std::stol(line.substr(4));
    }
  }
  return byFile;
}

// This measures the round trip of a search as the user sees it, from Enter to
// the page's pixels on the screen (read from the X server), over repeated
// searches in one run, and the memory of all the program's processes (PSS) side
// by side with the minimal Qt tray program (SONARIX_MINIMAL_TRAY) before any
// search, while a page is shown and a minute after the results window was
// closed. It is a measurement, not a check: bench/round-trip runs it.
TEST_F(ServiceSearch, DISABLED_RoundTripFromEnterToTheResultsWindow) {
  const char* asked = std::getenv("SONARIX_ROUND_TRIPS");
  const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
  const char* idleAsked = std::getenv("SONARIX_IDLE_SECONDS");
  const int idleSeconds =
      idleAsked != nullptr && std::atoi(idleAsked) > 0 ? std::atoi(idleAsked) : 60;
  const char* minimal = std::getenv("SONARIX_MINIMAL_TRAY");
  std::unique_ptr<ChildProcess> yardstick;
  if (minimal != nullptr && *minimal != '\0') {
    yardstick = desktop_->start({minimal}, desktop_->programEnvironment(home_, LeakCheck::None),
                                "minimal_tray");
    ASSERT_TRUE(desktop_->waitForTrayIcon(yardstick->pid(), kStart))
        << "the minimal tray program docked no icon";
  }
  const WindowId icon = launch("sonarix", LeakCheck::None);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto kib = [](long k) { return std::to_string(k / 1024.0).substr(0, 5) + " MiB"; };
  const auto report = [&](const char* when) {
    // Both figures are taken now: PSS shares the libraries' pages among
    // whatever maps them at the moment, so only figures of one moment compare.
    const long pss = treePssKiB(sonarix_->pid());
    const long yardstickPss = yardstick ? treePssKiB(yardstick->pid()) : 0;
    std::cout << "PSS, " << when << ": " << kib(pss) << " in "
              << 1 + descendantsOf(sonarix_->pid()).size() << " processes";
    if (yardstickPss > 0)
      std::cout << " (minimal tray program " << kib(yardstickPss) << ", ratio "
                << double(pss) / double(yardstickPss) << ")";
    std::cout << '\n';
    // The tray program's resident memory is shown beside the minimal one's, both taken now.
    const long own = rssKiB(sonarix_->pid());
    std::cout << "  RSS of the tray program alone: " << kib(own);
    if (yardstick) {
      const long yardstickOwn = rssKiB(yardstick->pid());
      std::cout << " (minimal tray program " << kib(yardstickOwn) << ", ratio "
                << double(own) / double(std::max(yardstickOwn, 1L)) << ")";
    }
    std::cout << '\n';
  };
  report("idle before any search");
  const auto idleByFile = pssByFile(sonarix_->pid());

  auto& x = desktop_->x();
  MapEvents maps(desktop_->display());
  ScreenClock clock(desktop_->display());
  // The band lies in the results window's page (600 x 600 centred on 1024 x
  // 768), clear of the main window in the corner.
  const Rect band{222, 110, 480, 150};
  const char* queries[] = {"Калинка", "Вольница"};
  std::vector<double> times;
  // This times the wait from the click on the tray icon (xdotool's start
  // included) to the main window's map, which the user waits for before typing.
  const auto timedShowing = [&](const char* when) {
    pauseForNextClick();
    maps.clear();
    const auto click = std::chrono::steady_clock::now();
    desktop_->x().click(icon, 5, 5, 1);
    // Nothing else is mapped then: the first map is the main window's frame.
    if (const auto mapped = maps.next(kStart))
      std::cout << "main window shown " << when << ": "
                << std::chrono::duration<double, std::milli>(mapped->at - click).count()
                << " ms from the tray icon's click to its map\n";
    takeShownMainWindow();
  };
  for (int run = 0; run <= runs; ++run) {
    if (run == 0) {
      timedShowing("for the first time");
    } else {
      showMainWindow(icon);
    }
    const auto shown = std::chrono::steady_clock::now();
    clickOn(kQueryBox);
    x.type(queries[run % 2]);
    // The main window has been up for a second at least, as a user takes to type.
    std::this_thread::sleep_until(shown + std::chrono::seconds(1));
    clock.watch(band);
    const auto enter = maps.pressKey(0xff0d);  // The key is Return.
    const auto drawn = clock.firstShowingFinal(milliseconds(500), kStart);
    ASSERT_TRUE(drawn) << "run " << run << ": the page was not drawn; " << describeShown();
    const double ms = std::chrono::duration<double, std::milli>(*drawn - enter).count();
    std::cout << (run == 0 ? "first search of the session: " : "round trip: ") << ms
              << " ms from Enter to the page on the screen\n";
    if (run > 0) times.push_back(ms);
    if (run == 0) report("while a page is shown");
    const auto results = shownResultsWindow();
    ASSERT_TRUE(results);
    x.closeWithAltF4(*results);
    ASSERT_TRUE(waitUntil([&] { return !shownResultsWindow(); }, kShort));
  }
  ASSERT_TRUE(service_->waitForLoggedTargets(static_cast<std::size_t>(runs) + 1, kShort));
  std::sort(times.begin(), times.end());
  const auto n = times.size();
  const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::cout << "median round trip from Enter to the page on the screen, " << n
            << " later searches: " << median << " ms (least " << times.front() << ", greatest "
            << times.back() << ")\n";
  std::cout << "waiting " << idleSeconds << " s with the results window closed...\n" << std::flush;
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  report(("" + std::to_string(idleSeconds) + " s after the results window was closed").c_str());
  // This shows where the tray program's memory is then, by file (the heap and
  // the like by kind), and what has grown since it was idle before any search.
  const auto after = pssByFile(sonarix_->pid());
  std::vector<std::pair<long, std::string>> largest, grown;
  for (const auto& [name, pss] : after) {
    largest.emplace_back(pss, name);
    const auto before = idleByFile.find(name);
    grown.emplace_back(pss - (before == idleByFile.end() ? 0 : before->second), name);
  }
  std::sort(largest.rbegin(), largest.rend());
  std::sort(grown.rbegin(), grown.rend());
  std::cout << "the tray program's largest parts then:";
  for (std::size_t i = 0; i < largest.size() && i < 8; ++i)
    std::cout << "\n  " << largest[i].first << " KiB " << largest[i].second;
  std::cout << "\nand what grew most since it was idle before any search:";
  for (std::size_t i = 0; i < grown.size() && i < 8; ++i)
    std::cout << "\n  " << (grown[i].first >= 0 ? "+" : "") << grown[i].first << " KiB "
              << grown[i].second;
  std::cout << '\n';
  // The code given back once everything was let go is read again.
  timedShowing("again after that");
}

INSTANTIATE_TEST_SUITE_P(EachMode, ServiceSearchModes, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sonarix::e2e
