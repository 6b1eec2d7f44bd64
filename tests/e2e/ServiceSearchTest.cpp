// A search as the user makes it, against the real search service: the program
// on a desktop with a tray, the service started beside it at the address the
// program was built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <utility>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness/ScreenClock.h"
#include "e2e/harness/PrivateNetwork.h"
#include "e2e/harness/SearchService.h"
#include "e2e/SearchSession.h"
#include "RawHttp.h"
#include "Windows1251.h"

namespace sonarix::e2e {
namespace {

std::string Cp1251(const std::string& utf8) { return encodeWindows1251(utf8); }

const std::string StartMarker = Cp1251("<!-- От сих -->");
const std::string EndMarker = Cp1251("<!-- До сих -->");

// The page with every marked section cut out, markers and all: what the
// result file must hold of the service's page.
std::string WithoutMarkedSections(std::string page) {
  for (;;) {
    const auto start = page.find(StartMarker);
    if (start == std::string::npos) return page;
    const auto end = page.find(EndMarker, start);
    if (end == std::string::npos) return page;
    page.erase(start, end + EndMarker.size() - start);
  }
}

bool Contains(const std::string& bytes, const std::string& utf8) {
  return bytes.find(Cp1251(utf8)) != std::string::npos;
}

enum class Mode { Name, Words, Singer };
enum class Category { Mp3, Chords };

struct SearchCase {
  const char* label;
  Mode mode;
  Category category;  // what is clicked; a phrase search takes chords by itself
  std::string query;  // typed, UTF-8
  std::string target; // the request target the service must see, UTF-8
  std::string title;  // a song the page must list
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.label; }

const SearchCase SearchCases[] = {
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
  static void SetUpTestSuite() { privateNetwork_ = EnterPrivateNetwork(); }

  void SetUp() override {
    PrepareDesktop();
    try {
      service_ = std::make_unique<SearchService>(ServerPath(), SONARIX_E2E_SERVICE_PORT,
                                                 desktop_->ArtifactDir() / "sonarix-server.log");
    } catch (const std::exception& error) {
      FAIL() << error.what()
             << (privateNetwork_ ? "" : " (no network of the test's own: does a service run on that port?)");
    }
  }

  static inline bool privateNetwork_ = false;
  std::unique_ptr<SearchService> service_;
};

class ServiceSearchModes : public ServiceSearch, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ServiceSearchModes, ShowsTheCleanedPageThatListsTheSong) {
  const SearchCase& c = GetParam();
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  auto& x = desktop_->X();
  ShowMainWindow(icon);

  switch (c.mode) {
    case Mode::Name: ClickOn(ForNameButton); break;
    case Mode::Words: ClickOn(ForWordsButton); break;
    case Mode::Singer: ClickOn(ForSingerButton); break;
  }
  ClickOn(c.category == Category::Mp3 ? WhereMp3Button : WhereChordsButton);
  ClickOn(QueryBox);
  x.Type(c.query);
  x.Key("Return");

  std::optional<WindowId> results;
  ASSERT_TRUE(WaitUntil([&] { return (results = ShownResultsWindow()).has_value(); }, kStart))
      << DescribeShown();
  ASSERT_TRUE(service_->WaitForLoggedTargets(1, kShort));
  const auto targets = service_->LoggedTargets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(decodeWindows1251(targets[0]), c.target);

  const std::string page = ReadBytes(ResultFile());
  const auto served = testing::rawGet(service_->Port(), Cp1251(c.target));
  ASSERT_EQ(served.status, 200);
  // The service's page has the site's frame in marked sections; the program
  // keeps the rest byte for byte.
  ASSERT_NE(served.body.find(StartMarker), std::string::npos);
  ASSERT_TRUE(Contains(served.body, "Главная"));
  EXPECT_EQ(page, WithoutMarkedSections(served.body));
  EXPECT_TRUE(Contains(page, "\">" + c.title + "</a>")) << decodeWindows1251(page);
  EXPECT_EQ(page.find(StartMarker), std::string::npos);
  EXPECT_EQ(page.find(EndMarker), std::string::npos);
  for (const char* frameText : {"Главная", "Каталог", "О сайте", "быстрый поиск музыки", "Демонстрационный каталог"})
    EXPECT_FALSE(Contains(page, frameText)) << frameText;

  // The main window goes, and the browser draws the page.
  EXPECT_TRUE(WaitUntil([&] { return ShownWindows() == std::vector<WindowId>{*results}; }, kShort))
      << DescribeShown();
  bool drawn = false;
  WaitUntil(
      [&] {
        if (!sonarix_->Running()) return true;
        try {
          drawn = PageDrawn(x.Capture(*results));
        } catch (const std::runtime_error&) {
          drawn = false;  // the window went: the program is looked at next
        }
        return drawn;
      },
      kStart, milliseconds(200));
  ASSERT_TRUE(sonarix_->Running()) << "the program ended while it showed the page (see sonarix.log)";
  EXPECT_TRUE(drawn);
  x.Screenshot(desktop_->ArtifactDir() / "results.png", *results);
}

// The PSS of process pid by the file mapped (the heap and the like by kind), in KiB.
std::map<std::string, long> pssByFile(pid_t pid) {
  std::map<std::string, long> byFile;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string file;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      const auto slash = line.find_first_of("/[");
      file = slash == std::string::npos ? "[anonymous]" : line.substr(slash);
    } else if (line.rfind("Pss:", 0) == 0) {
      byFile[file] += std::stol(line.substr(4));
    }
  }
  return byFile;
}

// The round trip of a search as the user sees it, from Enter to the page's
// pixels on the screen (read from the X server), over repeated searches in one
// run, and the memory of all the program's processes (PSS) side by side with
// the minimal Qt tray program (SONARIX_MINIMAL_TRAY) before any search, while a
// page is shown and a minute after the results window was closed. A
// measurement, not a check: run by bench/round-trip.
TEST_F(ServiceSearch, DISABLED_RoundTripFromEnterToTheResultsWindow) {
  const char* asked = std::getenv("SONARIX_ROUND_TRIPS");
  const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
  const char* idleAsked = std::getenv("SONARIX_IDLE_SECONDS");
  const int idleSeconds = idleAsked != nullptr && std::atoi(idleAsked) > 0 ? std::atoi(idleAsked) : 60;
  const char* minimal = std::getenv("SONARIX_MINIMAL_TRAY");
  std::unique_ptr<ChildProcess> yardstick;
  if (minimal != nullptr && *minimal != '\0') {
    yardstick = desktop_->Start({minimal}, desktop_->ProgramEnvironment(home_, LeakCheck::None), "minimal_tray");
    ASSERT_TRUE(desktop_->WaitForTrayIcon(yardstick->Pid(), kStart)) << "the minimal tray program docked no icon";
  }
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto kib = [](long k) { return std::to_string(k / 1024.0).substr(0, 5) + " MiB"; };
  const auto report = [&](const char* when) {
    // Both taken now: PSS shares the libraries' pages among whatever maps
    // them at the moment, so only figures of one moment compare.
    const long pss = TreePssKiB(sonarix_->Pid());
    const long yardstickPss = yardstick ? TreePssKiB(yardstick->Pid()) : 0;
    std::cout << "PSS, " << when << ": " << kib(pss) << " in " << 1 + DescendantsOf(sonarix_->Pid()).size()
              << " processes";
    if (yardstickPss > 0)
      std::cout << " (minimal tray program " << kib(yardstickPss) << ", ratio " << double(pss) / double(yardstickPss)
                << ")";
    std::cout << '\n';
    // The tray program's resident memory beside the minimal one's, both taken now.
    const long own = RssKiB(sonarix_->Pid());
    std::cout << "  RSS of the tray program alone: " << kib(own);
    if (yardstick) {
      const long yardstickOwn = RssKiB(yardstick->Pid());
      std::cout << " (minimal tray program " << kib(yardstickOwn) << ", ratio "
                << double(own) / double(std::max(yardstickOwn, 1L)) << ")";
    }
    std::cout << '\n';
  };
  report("idle before any search");
  const auto idleByFile = pssByFile(sonarix_->Pid());

  auto& x = desktop_->X();
  MapEvents maps(desktop_->Display());
  ScreenClock clock(desktop_->Display());
  // A band of the results window's page (600 x 600 centred on 1024 x 768), clear
  // of the main window in the corner.
  const Rect band{222, 110, 480, 150};
  const char* queries[] = {"Калинка", "Вольница"};
  std::vector<double> times;
  // From the click on the tray icon (xdotool's start included) to the main
  // window's map: what the user waits for before typing.
  const auto timedShowing = [&](const char* when) {
    PauseForNextClick();
    maps.Clear();
    const auto click = std::chrono::steady_clock::now();
    desktop_->X().Click(icon, 5, 5, 1);
    // Nothing else is mapped then: the first map is the main window's frame.
    if (const auto mapped = maps.Next(kStart))
      std::cout << "main window shown " << when << ": "
                << std::chrono::duration<double, std::milli>(mapped->at - click).count()
                << " ms from the tray icon's click to its map\n";
    TakeShownMainWindow();
  };
  for (int run = 0; run <= runs; ++run) {
    if (run == 0) {
      timedShowing("for the first time");
    } else {
      ShowMainWindow(icon);
    }
    const auto shown = std::chrono::steady_clock::now();
    ClickOn(QueryBox);
    x.Type(queries[run % 2]);
    // The main window has been up for a second at least, as a user takes to type.
    std::this_thread::sleep_until(shown + std::chrono::seconds(1));
    clock.Watch(band);
    const auto enter = maps.PressKey(0xff0d);  // Return
    const auto drawn = clock.FirstShowingFinal(milliseconds(500), kStart);
    ASSERT_TRUE(drawn) << "run " << run << ": the page was not drawn; " << DescribeShown();
    const double ms = std::chrono::duration<double, std::milli>(*drawn - enter).count();
    std::cout << (run == 0 ? "first search of the session: " : "round trip: ") << ms
              << " ms from Enter to the page on the screen\n";
    if (run > 0) times.push_back(ms);
    if (run == 0) report("while a page is shown");
    const auto results = ShownResultsWindow();
    ASSERT_TRUE(results);
    x.CloseWithAltF4(*results);
    ASSERT_TRUE(WaitUntil([&] { return !ShownResultsWindow(); }, kShort));
  }
  ASSERT_TRUE(service_->WaitForLoggedTargets(static_cast<std::size_t>(runs) + 1, kShort));
  std::sort(times.begin(), times.end());
  const auto n = times.size();
  const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::cout << "median round trip from Enter to the page on the screen, " << n << " later searches: " << median
            << " ms (least " << times.front() << ", greatest " << times.back() << ")\n";
  std::cout << "waiting " << idleSeconds << " s with the results window closed...\n" << std::flush;
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  report(("" + std::to_string(idleSeconds) + " s after the results window was closed").c_str());
  // Where the tray program's memory is then, by file (the heap and the like by
  // kind), and what has grown since it was idle before any search.
  const auto after = pssByFile(sonarix_->Pid());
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
    std::cout << "\n  " << (grown[i].first >= 0 ? "+" : "") << grown[i].first << " KiB " << grown[i].second;
  std::cout << '\n';
  // The code given back once everything was let go is read again.
  timedShowing("again after that");
}

INSTANTIATE_TEST_SUITE_P(EachMode, ServiceSearchModes, ::testing::ValuesIn(SearchCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sonarix::e2e
