#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Catalogue.h"
#include "MarkedSections.h"
#include "SearchQuery.h"
#include "SearchServer.h"
#include "SearchService.h"
#include "SongBook.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

using testing::rawGet;
using testing::RawResponse;

constexpr const char* kPublicHost = "music.test:8053";
constexpr const char* kBaseUrl = "http://music.test:8053";

std::string cp1251(const char* utf8) {
  return encodeWindows1251(utf8);
}

// Holds the parts of a page, the program's way of reading it included.
struct Page {
  explicit Page(const RawResponse& response)
      : raw(response.body), shown(deleteMarkedSections(response.body)) {}

  bool has(const char* utf8) const { return raw.find(cp1251(utf8)) != std::string::npos; }
  bool shows(const char* utf8) const { return shown.find(cp1251(utf8)) != std::string::npos; }
  bool showsBytes(std::string_view bytes) const { return shown.find(bytes) != std::string::npos; }

  std::string raw;
  std::string shown;  // Holds what the program's results window shows.
};

// Starts one service on the demo catalogue, on a free port, for the whole suite.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalogue_ = std::make_unique<Catalogue>(parseSongBook(demoSongBook()));
    service_ = std::make_unique<SearchService>(*catalogue_, ServiceSettings{kPublicHost, {}});
    port_ = service_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([] { service_->run(); });
  }

  static void TearDownTestSuite() {
    service_->stop();
    thread_.join();
    service_.reset();
    catalogue_.reset();
  }

  static RawResponse get(std::string_view target) { return rawGet(port_, target); }

  // Searches for the words (UTF-8) with the target composed exactly as the program composes it.
  static RawResponse search(SearchMode mode, SearchCategory category, const char* words) {
    const std::string url = composeSearchUrl(mode, category, cp1251(words));
    return get(std::string_view(url).substr(url.find('/', std::string_view("http://").size())));
  }

  static void expectPage(const RawResponse& response, int status, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=windows-1251");
    EXPECT_NE(response.body.find("<meta charset=\"windows-1251\">"), std::string::npos);
    expectBalancedMarkers(response.body);
  }

  // Checks that every start marker has its end marker before the next start, and that there is
  // at least one pair.
  static void expectBalancedMarkers(const std::string& body) {
    std::size_t at = 0, pairs = 0;
    for (;;) {
      const std::size_t start = body.find(kSectionStartMarker, at);
      const std::size_t end = body.find(kSectionEndMarker, at);
      if (start == std::string::npos) {
        EXPECT_EQ(end, std::string::npos) << "an end marker without a start";
        break;
      }
      ASSERT_NE(end, std::string::npos) << "a start marker without an end";
      ASSERT_LT(start, end);
      const std::size_t next = body.find(kSectionStartMarker, start + 1);
      EXPECT_TRUE(next == std::string::npos || next > end) << "sections nested";
      at = end + 1;
      ++pairs;
    }
    EXPECT_GE(pairs, 2u);
  }

  static std::unique_ptr<Catalogue> catalogue_;
  static std::unique_ptr<SearchService> service_;
  static std::thread thread_;
  static int port_;
};

std::unique_ptr<Catalogue> ServiceTest::catalogue_;
std::unique_ptr<SearchService> ServiceTest::service_;
std::thread ServiceTest::thread_;
int ServiceTest::port_ = 0;

TEST_F(ServiceTest, AnswersEveryFormOfTheProgramsRequest) {
  const struct {
    SearchMode mode;
    SearchCategory category;
    const char* words;
    const char* title;
    bool mp3;
    bool chords;
  } cases[] = {
      {SearchMode::ForName, SearchCategory::WhereMP3, "Ой, то не вечер", "Ой, то не вечер", true,
       false},
      {SearchMode::ForName, SearchCategory::WhereText, "Ой, то не вечер", "Ой, то не вечер", true,
       true},
      {SearchMode::ForName, SearchCategory::WhereAccords, "Ой, то не вечер", "Ой, то не вечер",
       false, true},
      {SearchMode::ForWords, SearchCategory::WhereMP3, "полным-полна коробушка", "Коробейники",
       true, true},
      {SearchMode::ForWords, SearchCategory::WhereText, "полным-полна коробушка", "Коробейники",
       true, true},
      {SearchMode::ForWords, SearchCategory::WhereAccords, "полным-полна коробушка", "Коробейники",
       false, true},
      {SearchMode::ForSinger, SearchCategory::WhereMP3, "Хор «Калиновий гай»", "Несе Галя воду",
       true, false},
      {SearchMode::ForSinger, SearchCategory::WhereText, "Хор «Калиновий гай»", "Несе Галя воду",
       true, true},
      {SearchMode::ForSinger, SearchCategory::WhereAccords, "Хор «Калиновий гай»", "Несе Галя воду",
       false, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.words) + " / " +
                             std::to_string(static_cast<int>(c.mode)) + "," +
                             std::to_string(static_cast<int>(c.category));
    const RawResponse response = search(c.mode, c.category, c.words);
    expectPage(response, 200, what);
    const Page page(response);
    EXPECT_TRUE(page.shows(c.title)) << what;
    EXPECT_EQ(page.shows("/audio/"), c.mp3) << what;
    EXPECT_EQ(page.shows("/chords/"), c.chords) << what;
    EXPECT_FALSE(page.shows("Ничего не найдено")) << what;
  }
}

TEST_F(ServiceTest, TheExactTargetsOfTheProgram) {
  // The targets are written out byte for byte, so that a change on either side shows here.
  const std::string oi = cp1251("Ой++то+не+вечер");
  const struct {
    std::string target;
    const char* listed;
  } cases[] = {
      {"/search.php?searchtype=songname&searchwhat=mp3&words=" + oi, "MP3"},
      {"/search.php?searchtype=songname&words=" + oi, "MP3 и аккорды"},
      {"/search.php?searchtype=songname&searchwhat=chords&words=" + oi, "аккорды"},
      {"/search.php?searchtype=words&words=" + cp1251("малым+мало"), "MP3 и аккорды"},
      {"/search.php?searchtype=words&searchwhat=chords&words=" + cp1251("малым+мало"), "аккорды"},
      {"/search.php?searchtype=singername&searchwhat=mp3&words=" + cp1251("Вольница"), "MP3"},
      {"/search.php?searchtype=singername&words=" + cp1251("Вольница"), "MP3 и аккорды"},
      {"/search.php?searchtype=singername&searchwhat=chords&words=" + cp1251("Вольница"),
       "аккорды"},
  };
  for (const auto& c : cases) {
    const RawResponse response = get(c.target);
    expectPage(response, 200, c.target);
    const Page page(response);
    EXPECT_TRUE(page.shows("Ой, то не вечер")) << c.target;
    EXPECT_TRUE(page.shows((std::string("Раздел: ") + c.listed + ".").c_str())) << c.target;
  }
}

TEST_F(ServiceTest, ResultsStandOutsideTheMarkedSectionsAndLinkToTheService) {
  const RawResponse response = search(SearchMode::ForName, SearchCategory::WhereText, "калинка");
  expectPage(response, 200, "калинка");
  const Page page(response);
  // In a browser the page is the whole site; the program shows only the results.
  EXPECT_TRUE(page.has("Главная"));
  EXPECT_TRUE(page.has("<form"));
  EXPECT_TRUE(page.has("общественное достояние"));
  EXPECT_FALSE(page.shows("Главная"));
  EXPECT_FALSE(page.shows("<form"));
  EXPECT_FALSE(page.shows("общественное достояние"));
  EXPECT_TRUE(page.shows("Результаты поиска"));
  EXPECT_TRUE(page.shows("Калинка"));
  EXPECT_TRUE(page.shows("<style>")) << "the page keeps its look in the program";

  // The links are absolute, so that they work from the program's local copy of the page.
  const std::regex href("href=\"([^\"]*)\"");
  int links = 0;
  for (auto it = std::sregex_iterator(page.shown.begin(), page.shown.end(), href);
       it != std::sregex_iterator(); ++it, ++links)
    EXPECT_TRUE((*it)[1].str().starts_with(kBaseUrl)) << (*it)[1].str();
  EXPECT_GE(links, 3);
  const std::string id =
      std::to_string(catalogue_->search(SearchField::Title, {"Калинка"}, 1).at(0).id);
  EXPECT_TRUE(page.showsBytes(std::string(kBaseUrl) + "/chords/" + id));
  EXPECT_TRUE(page.showsBytes(std::string(kBaseUrl) + "/audio/" + id + ".wav"));
}

TEST_F(ServiceTest, MatchesWithoutCaseYoAndPlusRuns) {
  const struct {
    std::string target;
    const char* title;
  } cases[] = {
      {"/search.php?searchtype=songname&words=" + cp1251("ОЙ+ТО+НЕ+ВЕЧЕР"), "Ой, то не вечер"},
      {"/search.php?searchtype=songname&words=" + cp1251("+++ой+++то++не+вечер+++"),
       "Ой, то не вечер"},
      {"/search.php?searchtype=songname&words=" + cp1251("береза"), "Во поле берёза стояла"},
      {"/search.php?searchtype=songname&words=" + cp1251("БЕРЁЗА"), "Во поле берёза стояла"},
      {"/search.php?searchtype=songname&words=" + cp1251("НІЧ+ЯКА"), "Ніч яка місячна"},
      {"/search.php?searchtype=words&words=" + cp1251("в'ється"), "Несе Галя воду"},
      {"/search.php?searchtype=words&words=" + cp1251("Їхав+козак"), "Їхав козак за Дунай"},
      // A browser sends percent escapes of UTF-8 or of Windows-1251, spaces as + or %20.
      {"/search.php?searchtype=songname&words=%D0%BA%D0%B0%D0%BB%D0%B8%D0%BD%D0%BA%D0%B0",
       "Калинка"},
      {"/search.php?searchtype=songname&words=%CA%E0%EB%E8%ED%EA%E0", "Калинка"},
      {"/search.php?searchtype=songname&searchwhat=&words=%D0%BE%D0%B9%20%D1%82%D0%BE+%D0%BD%D0%B5",
       "Ой, то не вечер"},
  };
  for (const auto& c : cases) {
    const RawResponse response = get(c.target);
    expectPage(response, 200, c.target);
    EXPECT_TRUE(Page(response).shows(c.title)) << c.target;
  }
}

TEST_F(ServiceTest, EmptyAndFruitlessSearchesArePagesToo) {
  const struct {
    std::string target;
    const char* text;
  } cases[] = {
      {"/search.php?searchtype=songname&searchwhat=mp3&words=", "Пустой запрос"},
      {"/search.php?searchtype=songname&words=+++++", "Пустой запрос"},
      {"/search.php?searchtype=words&words=" + cp1251("'+'''"), "Пустой запрос"},
      {"/search.php?searchtype=songname&words=qwertyzz", "Ничего не найдено"},
      {"/search.php?searchtype=singername&searchwhat=chords&words=" + cp1251("Калинка"),
       "Ничего не найдено"},
      {"/search.php?searchtype=songname&words=Don't+stop", "Ничего не найдено"},
  };
  for (const auto& c : cases) {
    const RawResponse response = get(c.target);
    expectPage(response, 200, c.target);
    const Page page(response);
    EXPECT_TRUE(page.shows(c.text)) << c.target;
    EXPECT_FALSE(page.shows("<table")) << c.target;
  }
}

TEST_F(ServiceTest, BadRequestsGetARussianErrorPage) {
  std::string everyByte;
  for (int b = 1; b < 256; ++b)
    if (b != ' ' && b != '\r' && b != '\n') everyByte += static_cast<char>(b);
  const struct {
    const char* name;
    std::string target;
    int status;
  } cases[] = {
      {"unknown searchtype", "/search.php?searchtype=album&words=a", 400},
      {"no searchtype", "/search.php?searchwhat=mp3&words=a", 400},
      {"no words", "/search.php?searchtype=songname&searchwhat=mp3", 400},
      {"no query", "/search.php", 400},
      {"unknown searchwhat", "/search.php?searchtype=songname&searchwhat=wav&words=a", 400},
      {"percent junk", "/search.php?searchtype=songname&words=%%41%G", 400},
      {"lone percent", "/search.php?searchtype=songname&words=%", 400},
      {"1 KB of query", "/search.php?searchtype=songname&words=" + std::string(1500, 'a'), 400},
      {"100 KB of query",
       "/search.php?searchtype=songname&words=" + std::string(100 * 1024, '\xE0'), 414},
      {"unknown page", "/index.php", 404},
      {"unknown song", "/chords/99999", 404},
      {"song number out of range", "/chords/999999999", 404},
      {"not a song number", "/chords/abc", 404},
      {"unknown audio file", "/audio/0.wav", 404},
  };
  for (const auto& c : cases) {
    const RawResponse response = get(c.target);
    expectPage(response, c.status, c.name);
    EXPECT_TRUE(Page(response).shows("главную страницу")) << c.name;
  }
  // Bytes that mean nothing, or not what they seem, in a search get a page, never a fault.
  for (const std::string& words :
       {everyByte, std::string("\x98\x98"), std::string("\xC0\x80\xED\xA0\x80"),
        std::string("%00%01%FF"), std::string("\x01\x02\x03")}) {
    const RawResponse response = get("/search.php?searchtype=words&words=" + words);
    ASSERT_TRUE(response.status == 200 || response.status == 400) << response.status;
    expectPage(response, response.status, "odd bytes");
  }
  EXPECT_EQ(get("/search.php?searchtype=songname&words=" + cp1251("Калинка")).status, 200)
      << "still serving";
}

TEST_F(ServiceTest, BrokenRequestLinesDoNotStopTheService) {
  const std::string requests[] = {
      "\r\n\r\n",
      "GET\r\n\r\n",
      "GET /search.php?searchtype=songname&words=a b HTTP/1.0\r\n\r\n",
      std::string("GET /search.php?searchtype=songname&words=a\0b HTTP/1.0\r\n\r\n", 55),
      "POST /search.php?searchtype=songname&words=a HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
      "GET /search.php?searchtype=songname&words=a HTTP/9.9\r\n\r\n",
      "GET /search.php?searchtype=songname&words=" + std::string(200 * 1024, '+') +
          " HTTP/1.0\r\n\r\n",
      "GET / HTTP/1.0\r\n" + std::string(100 * 1024, 'X') + "\r\n\r\n",
  };
  // The requests go at once: the service keeps each of these connections open for a while before
  // it closes them.
  std::vector<std::thread> clients;
  std::vector<int> statuses(std::size(requests));
  for (std::size_t i = 0; i < std::size(requests); ++i)
    clients.emplace_back([&, i] { statuses[i] = testing::rawExchange(port_, requests[i]).status; });
  for (std::thread& client : clients) client.join();
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    EXPECT_TRUE(statuses[i] == 0 || (statuses[i] >= 400 && statuses[i] < 500))
        << statuses[i] << " for " << requests[i].substr(0, 60);
  }
  EXPECT_EQ(get("/").status, 200) << "still serving";
}

TEST_F(ServiceTest, QuerySyntaxCannotReachTheDatabase) {
  // The attacks come percent-encoded, as a browser would send them ('", ", калинка" OR "a, …);
  // the program itself turns these characters into "+".
  const char* attacks[] = {
      "%27%22",
      "%22",
      "%D0%BA%D0%B0%D0%BB%D0%B8%D0%BD%D0%BA%D0%B0%22+OR+%22a",
      "OR",
      "a+OR+b",
      "NEAR%28a+b%29",
      "*",
      "a*",
      "%5E",
      "title%3A%D0%BE%D0%B9",
      "%27%3B+DROP+TABLE+songs%3B+--",
      "%22+AND+1%3D1+--",
      "%28%28%28",
      "NOT",
      "-",
  };
  for (const char* attack : attacks) {
    for (const char* type : {"songname", "words", "singername"}) {
      const std::string target = std::string("/search.php?searchtype=") + type + "&words=" + attack;
      const RawResponse response = get(target);
      expectPage(response, 200, target);
      EXPECT_TRUE(Page(response).shows("Результаты поиска")) << target;
    }
  }
  const RawResponse home = get("/");
  EXPECT_TRUE(Page(home).has(("Каталог: " + std::to_string(catalogue_->size())).c_str()));
}

TEST_F(ServiceTest, ChordSheetsOnPagesOfTheirOwn) {
  const int id = catalogue_->search(SearchField::Title, {"Калинка"}, 1).at(0).id;
  const RawResponse response = get("/chords/" + std::to_string(id));
  expectPage(response, 200, "chords");
  const Page page(response);
  EXPECT_TRUE(page.shows("<h1>Калинка</h1>"));
  EXPECT_TRUE(page.shows("<span class=\"chord\">Am"));
  EXPECT_TRUE(page.shows("Калинка, калинка, калинка моя!"));
  EXPECT_TRUE(page.shows("Тональность: Am"));
  EXPECT_FALSE(page.shows("Главная"));
}

TEST_F(ServiceTest, AudioFilesAreTheSizeTheResultsGive) {
  const int id = catalogue_->search(SearchField::Title, {"Калинка"}, 1).at(0).id;
  const SongMatch listed = catalogue_->search(SearchField::Title, {"Калинка"}, 1).at(0);
  const RawResponse response = get("/audio/" + std::to_string(id) + ".wav");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "audio/wav");
  EXPECT_EQ(response.body.substr(0, 4), "RIFF");
  EXPECT_EQ(response.body.size(), listed.audioBytes);
  EXPECT_EQ(std::to_string(response.body.size()), response.header("Content-Length"));
}

TEST_F(ServiceTest, HomePageListsTheCatalogue) {
  const RawResponse response = get("/");
  expectPage(response, 200, "home");
  const Page page(response);
  EXPECT_TRUE(page.has("Быстрый поиск музыки"));
  std::size_t links = 0;
  for (std::size_t at = page.raw.find("/chords/"); at != std::string::npos;
       at = page.raw.find("/chords/", at + 1))
    ++links;
  EXPECT_EQ(links, catalogue_->size());
}

TEST_F(ServiceTest, PhraseSearchShowsTheFoundLines) {
  const Page page(get("/search.php?searchtype=words&words=" + cp1251("ягода+малинка")));
  EXPECT_TRUE(page.shows("<mark>ягода</mark> <mark>малинка</mark>"));
  EXPECT_TRUE(page.shows("моя! / В саду")) << "lines apart by \" / \"";
  EXPECT_FALSE(page.shows("/  /")) << "a verse break is one \" / \" too";
}

TEST_F(ServiceTest, QueryIsShownEscaped) {
  const RawResponse response =
      get("/search.php?searchtype=songname&words=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  expectPage(response, 200, "script");
  EXPECT_EQ(response.body.find("<script>"), std::string::npos);
  EXPECT_TRUE(Page(response).shows("&lt;script&gt;"));
}

TEST(SearchServiceLifetime, StopsBeforeDuringAndAfterRun) {
  const Catalogue catalogue(parseSongBook("{title: A}\n{artist: B}\nx\n"));
  {
    SearchService service(catalogue, {});
    ASSERT_GT(service.bind("127.0.0.1", 0), 0);
    service.stop();
    EXPECT_TRUE(service.run()) << "a stop before run() makes run() return at once";
  }
  // A stop right as run() starts must still end it; the loop repeats to meet the moment.
  for (int i = 0; i < 50; ++i) {
    SearchService service(catalogue, {});
    const int port = service.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread runner([&] { EXPECT_TRUE(service.run()); });
    if (i % 2 == 0) {
      EXPECT_EQ(rawGet(port, "/").status, 200);
    }
    service.stop();
    service.stop();
    runner.join();
  }
}

TEST(SearchServiceLifetime, LinksFollowTheBoundPortByDefault) {
  const Catalogue catalogue(parseSongBook("{title: A}\n{artist: B}\nx\n"));
  SearchService service(catalogue, {});
  const int port = service.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  EXPECT_EQ(service.baseUrl(),
            "http://" + std::string(nameOfHost(kSearchServerHost)) + ":" + std::to_string(port));
  SearchService second(catalogue, {});
  EXPECT_EQ(second.bind("127.0.0.1", port), 0) << "a port in use is refused, not shared";
}

}  // namespace
}  // namespace sonarix
