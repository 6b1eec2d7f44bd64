// A search as the user makes it, against the real search service: the program
// on a desktop with a tray, the service started beside it at the address the
// program was built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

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
  const auto served = testing::RawGet(service_->Port(), Cp1251(c.target));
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

// The round trip of a search as the user sees it, from Enter to the results
// window on screen, over repeated searches in one run. A measurement, not a
// check: run by bench/round-trip.
TEST_F(ServiceSearch, DISABLED_RoundTripFromEnterToTheResultsWindow) {
  const char* asked = std::getenv("SONARIX_ROUND_TRIPS");
  const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  auto& x = desktop_->X();
  MapEvents maps(desktop_->Display());
  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    ShowMainWindow(icon);
    ClickOn(QueryBox);
    x.Type("Калинка");
    maps.Clear();
    const auto enter = maps.PressKey(0xff0d);  // Return
    const auto mapped = WaitForResultsMapped(maps, kStart);
    ASSERT_TRUE(mapped) << "run " << run << ": " << DescribeShown();
    const double ms = std::chrono::duration<double, std::milli>(*mapped - enter).count();
    // The first search also starts the browser engine.
    std::cout << (run == 0 ? "first search (browser engine starts): " : "round trip: ") << ms << " ms\n";
    if (run > 0) times.push_back(ms);
    const auto results = ShownResultsWindow();
    ASSERT_TRUE(results);
    x.CloseWithAltF4(*results);
    ASSERT_TRUE(WaitUntil([&] { return !ShownResultsWindow(); }, kShort));
  }
  ASSERT_TRUE(service_->WaitForLoggedTargets(static_cast<std::size_t>(runs) + 1, kShort));
  for (const auto& target : service_->LoggedTargets())
    EXPECT_EQ(decodeWindows1251(target), "/search.php?searchtype=songname&searchwhat=mp3&words=Калинка");
  std::sort(times.begin(), times.end());
  const auto n = times.size();
  const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::cout << "median round trip from Enter to the results window mapped, " << n << " searches: " << median
            << " ms (least " << times.front() << ", greatest " << times.back() << ")\n";
}

INSTANTIATE_TEST_SUITE_P(EachMode, ServiceSearchModes, ::testing::ValuesIn(SearchCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sonarix::e2e
