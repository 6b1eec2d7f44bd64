// Tests the user's own library end to end: real audio files made at test time (tags written
// with TagLib, in several scripts), ChordPro songbooks, the index on disk, the service on
// loopback, rescans and change notifications.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "HtmlPage.h"
#include "Library.h"
#include "LibraryIndex.h"
#include "LibraryScanner.h"
#include "LibraryText.h"
#include "MarkedSections.h"
#include "SearchService.h"
#include "TestLibrary.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace sonarix {
namespace {

namespace fs = std::filesystem;
using testing::rawGet;
using testing::RawResponse;
using namespace std::chrono_literals;

// Writes a UTF-8 text as it stands on a page: Windows-1251, the characters it has not as
// references.
std::string onPage(const std::string& utf8) {
  HtmlPage page;
  page.text(utf8);
  return page.take();
}

std::string percentEncoded(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LibraryScanner::Log sink() {
    return [this](std::string_view line) {
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::size_t count(const std::string& part) {
    const std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
  }
};

class LibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<testing::ScratchFolder>("library");
    const fs::path music = scratch_->path() / "music";
    const fs::path books = scratch_->path() / "songbooks";
    testing::makeAudioFile(music / "latin" / "morning.mp3",
                           {"Morning Glory", "Anna Bell", "Dawn", "sunrise over the quiet hills"});
    testing::makeAudioFile(music / "Кириллица" / "kalinka.flac",
                           {"Калинка у речки", "Хор Ёлочка", "", ""});
    testing::writeText(music / "Кириллица" / "kalinka.lrc",
                       "[ar:Хор Ёлочка]\n[00:01.00]Ягода малинка моя\n[00:03.00]В саду ягода\n");
    testing::makeAudioFile(music / "greek.ogg",
                           {"Νύχτα στην Αθήνα", "Ελένη Παπά", "", "θάλασσα και ουρανός"});
    testing::makeAudioFile(music / "cjk.opus", {"東京の夜", "山田太郎", "", ""});
    testing::writeText(music / "cjk.txt", "桜の花\n");
    testing::makeAudioFile(music / "untagged" / "Старый_вальс.m4a", {});
    testing::writeText(music / "broken.mp3", "this is not audio at all");
    fs::create_directory_symlink("..", music / "latin" / "loop");
    testing::writeText(
        books / "book.cho",
        "{title: Ой, то не вечер}\n{artist: Казачий хор}\n{key: Am}\n[Am]Ой, то не вечер, то не "
        "[E]вечер\n"
        "{new_song}\n{title: Σαν σήμερα}\n{artist: Γιώργος}\n[Dm]Πάμε στη θάλασσα\n");
    testing::writeText(books / "garbage.pro", std::string("\x00\xFF{{{}}}\n[[[\n", 12));
    index_ = scratch_->path() / "cache" / "library.sqlite";
    fs::create_directories(index_.parent_path());
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static LibraryFolders libraryFolders() {
    return {{scratch_->path() / "music"}, {scratch_->path() / "songbooks"}};
  }

  static std::unique_ptr<testing::ScratchFolder> scratch_;
  static fs::path index_;
};

std::unique_ptr<testing::ScratchFolder> LibraryTest::scratch_;
fs::path LibraryTest::index_;

// Runs the service on loopback over a library.
class ServedLibrary final {
 public:
  explicit ServedLibrary(const Catalogue& catalogue)
      : service_(catalogue, ServiceSettings{"music.test", {}}) {
    port_ = service_.bind("127.0.0.1", 0);
    thread_ = std::thread([this] { service_.run(); });
  }
  ~ServedLibrary() {
    service_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  SearchService service_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(LibraryTest, EverySearchKindFindsItsSongInEveryScript) {
  LogLines log;
  LibraryIndex index(index_);
  LibraryScanner scanner(index, libraryFolders(), log.sink());
  const ScanSummary summary = scanner.scan();
  EXPECT_EQ(summary.files, 8u);
  EXPECT_EQ(summary.unreadable, 1u) << "the broken MP3";
  EXPECT_EQ(summary.songs, 8u) << "five audio files, two songs of a book, one of garbage";
  EXPECT_EQ(log.count("broken.mp3"), 1u);
  EXPECT_EQ(log.count("loop"), 1u);

  const Catalogue catalogue(index_);
  const ServedLibrary served(catalogue);
  const struct {
    const char* type;
    const char* what;
    std::string words;  // Come as the program sends them (1251) or as a browser's form (UTF-8).
    const char* title;
    const char* link;  // Tells what the title links to.
  } cases[] = {
      {"songname", "mp3", "morning+glory", "Morning Glory", ".mp3\""},
      {"singername", "mp3", "anna", "Morning Glory", ".mp3\""},
      {"words", "mp3", "quiet+hill", "Morning Glory", ".mp3\""},
      {"songname", "mp3", encodeWindows1251("КАЛИНКА"), "Калинка у речки", ".flac\""},
      {"singername", "mp3", encodeWindows1251("хор+елочка"), "Калинка у речки", ".flac\""},
      {"words", "mp3", encodeWindows1251("ягода+малинка"), "Калинка у речки", ".flac\""},
      {"songname", "mp3", percentEncoded("νύχτα"), "Νύχτα στην Αθήνα", ".ogg\""},
      {"singername", "mp3", percentEncoded("Ελένη"), "Νύχτα στην Αθήνα", ".ogg\""},
      {"words", "mp3", percentEncoded("θάλασσα"), "Νύχτα στην Αθήνα", ".ogg\""},
      {"songname", "mp3", percentEncoded("東京の夜"), "東京の夜", ".opus\""},
      {"singername", "mp3", percentEncoded("山田太郎"), "東京の夜", ".opus\""},
      {"words", "mp3", percentEncoded("桜の花"), "東京の夜", ".opus\""},
      {"songname", "mp3", encodeWindows1251("старый+вальс"), "Старый вальс", ".m4a\""},
      {"songname", "chords", encodeWindows1251("ой+вечер"), "Ой, то не вечер", "/chords/"},
      {"singername", "chords", encodeWindows1251("казачий"), "Ой, то не вечер", "/chords/"},
      {"words", "chords", encodeWindows1251("то+не+вечер"), "Ой, то не вечер", "/chords/"},
      {"words", "chords", percentEncoded("θάλασσα"), "Σαν σήμερα", "/chords/"},
  };
  for (const auto& c : cases) {
    const std::string target = std::string("/search.php?searchtype=") + c.type +
                               "&searchwhat=" + c.what + "&words=" + c.words;
    const RawResponse response = rawGet(served.port(), target);
    ASSERT_EQ(response.status, 200) << target;
    const std::string shown = deleteMarkedSections(response.body);
    const std::size_t title = shown.find(onPage(c.title) + "</a>");
    ASSERT_NE(title, std::string::npos) << target << "\n" << shown.substr(shown.find("<main>"));
    const std::size_t href = shown.rfind("href=\"", title);
    EXPECT_NE(shown.substr(href, title - href).find(c.link), std::string::npos) << target;
  }
  // Each listing shows only what it is about: a songbook's song has no audio, a file no chord
  // sheet.
  const std::string onlyAudio =
      rawGet(served.port(),
             "/search.php?searchtype=words&searchwhat=mp3&words=" + percentEncoded("θάλασσα"))
          .body;
  EXPECT_EQ(onlyAudio.find(onPage("Σαν σήμερα")), std::string::npos);
  const std::string both =
      rawGet(served.port(), "/search.php?searchtype=words&words=" + percentEncoded("θάλασσα")).body;
  EXPECT_NE(both.find(onPage("Σαν σήμερα")), std::string::npos);
  EXPECT_NE(both.find(onPage("Νύχτα στην Αθήνα")), std::string::npos);
  // The duration and size of an audio file are listed as the demo's are.
  const std::string kalinka =
      rawGet(served.port(), "/search.php?searchtype=songname&words=" + encodeWindows1251("калинка"))
          .body;
  EXPECT_NE(kalinka.find("<td class=\"nowrap\">0:01</td>"), std::string::npos);
}

TEST_F(LibraryTest, AudioIsServedByNumberWithRanges) {
  LibraryIndex index(index_);
  LibraryScanner(index, libraryFolders(), {}).scan();
  const Catalogue catalogue(index_);
  const ServedLibrary served(catalogue);
  const std::vector<SongMatch> found = catalogue.search(SearchField::Title, {"Калинка"}, 1);
  ASSERT_EQ(found.size(), 1u);
  const std::string audio = "/audio/" + std::to_string(found[0].id) + ".flac";
  const auto size = fs::file_size(scratch_->path() / "music" / "Кириллица" / "kalinka.flac");

  testing::KeepAliveClient browser(served.port());
  const struct {
    std::string range;
    int status;
    std::string contentRange;
    std::uint64_t length;
  } cases[] = {
      {"", 200, "", size},
      {"Range: bytes=0-3\r\n", 206, "bytes 0-3/" + std::to_string(size), 4},
      {"Range: bytes=100-\r\n", 206,
       "bytes 100-" + std::to_string(size - 1) + "/" + std::to_string(size), size - 100},
      {"Range: bytes=-10\r\n", 206,
       "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + "/" +
           std::to_string(size),
       10},
      {"Range: bytes=" + std::to_string(size) + "-\r\n", 416, "bytes */" + std::to_string(size), 0},
  };
  for (const auto& c : cases) {
    // One kept-alive connection asks for every range, as a player seeks.
    const RawResponse response = browser.get(audio, c.range);
    EXPECT_EQ(response.status, c.status) << c.range;
    EXPECT_EQ(response.header("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(response.body.size(), c.length) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(response.header("Content-Type"), "audio/flac");
      EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    }
  }
  EXPECT_EQ(browser.get(audio, "Range: bytes=0-3\r\n").body, "fLaC");

  // The service serves only indexed files, by number: a songbook's song has no audio, and paths
  // are not files.
  const int chords = catalogue.search(SearchField::Title, {"Ой"}, 1).at(0).id;
  for (const std::string& target :
       {"/audio/" + std::to_string(chords) + ".mp3", std::string("/audio/99999.mp3"),
        std::string("/audio/../../etc/passwd"), std::string("/audio/%2e%2e%2fetc.mp3")})
    EXPECT_EQ(rawGet(served.port(), target).status, 404) << target;

  const RawResponse sheet = rawGet(served.port(), "/chords/" + std::to_string(chords));
  EXPECT_EQ(sheet.status, 200);
  EXPECT_NE(sheet.body.find("<span class=\"chord\">Am"), std::string::npos);
  EXPECT_NE(sheet.body.find(encodeWindows1251("Тональность: Am")), std::string::npos);
  EXPECT_EQ(sheet.body.find(encodeWindows1251("Слушать")), std::string::npos) << "no audio to link";
}

TEST_F(LibraryTest, RescansSeeChangesAndKeepWhatCannotBeRead) {
  testing::ScratchFolder own("rescan");
  const fs::path music = own.path() / "music";
  testing::makeAudioFile(music / "a.mp3", {"Alpha", "Singer", "", ""});
  testing::makeAudioFile(music / "b.mp3", {"Bravo", "Singer", "", ""});
  testing::makeAudioFile(own.path() / "disk" / "c.ogg", {"Charlie", "Singer", "", ""});
  const fs::path indexFile = own.path() / "index.sqlite";
  const LibraryFolders folders{{music, own.path() / "disk"}, {}};
  LogLines log;
  const auto titles = [&](const Catalogue& catalogue) {
    std::vector<std::string> out;
    for (const SongMatch& song : catalogue.search(SearchField::Singer, {"Singer"}, 10))
      out.push_back(song.title);
    std::sort(out.begin(), out.end());
    return out;
  };
  using Titles = std::vector<std::string>;
  {
    LibraryIndex index(indexFile);
    const ScanSummary first = LibraryScanner(index, folders, log.sink()).scan();
    EXPECT_EQ(first.added, 3u);
  }
  const Catalogue catalogue(indexFile);
  EXPECT_EQ(titles(catalogue), (Titles{"Alpha", "Bravo", "Charlie"}));

  // A restart with nothing changed reads no file again.
  LibraryIndex index(indexFile);
  LibraryScanner scanner(index, folders, log.sink());
  ScanSummary again = scanner.scan();
  EXPECT_EQ(again.added + again.changed + again.removed, 0u);

  // Scans see files added, changed and removed; a folder that is gone (a disk not mounted) keeps
  // its songs.
  testing::makeAudioFile(music / "sub" / "d.flac", {"Delta", "Singer", "", ""});
  testing::writeTags(music / "b.mp3", {"Bravo Two", "Singer", "", ""});
  fs::remove(music / "a.mp3");
  fs::rename(own.path() / "disk", own.path() / "unmounted");
  again = scanner.scan();
  EXPECT_EQ(again.added, 1u);
  EXPECT_EQ(again.changed, 1u);
  EXPECT_EQ(again.removed, 1u);
  EXPECT_EQ(titles(catalogue), (Titles{"Bravo Two", "Charlie", "Delta"}));
  EXPECT_EQ(log.count("cannot read the folder " + (own.path() / "disk").string()), 1u);
  scanner.scan();
  EXPECT_EQ(log.count("cannot read the folder"), 1u) << "logged once";

  // While a scan writes, searches see the index as it was.
  index.beginTransaction();
  LibrarySong echo;
  echo.song.title = "Echo";
  echo.song.singer = "Singer";
  echo.audioType = "mp3";
  echo.audioPath = (music / "e.mp3").string();
  index.putFile(echo.audioPath, 0, 1, true, {echo});
  EXPECT_EQ(titles(catalogue), (Titles{"Bravo Two", "Charlie", "Delta"}));
  index.commit();
  EXPECT_EQ(titles(catalogue), (Titles{"Bravo Two", "Charlie", "Delta", "Echo"}));
}

TEST_F(LibraryTest, HugeTagsAreCutAndFound) {
  testing::ScratchFolder own("huge");
  std::string lyrics;
  for (int i = 0; lyrics.size() < 2 * kMaxLyricsBytes; ++i)
    lyrics += "слово" + std::to_string(i) + " ";
  testing::makeAudioFile(
      own.path() / "music" / "huge.mp3",
      {"Огромная " + std::string(50000, 'x'), std::string(20000, 'y'), "", "начало " + lyrics});
  LibraryIndex index(own.path() / "index.sqlite");
  const ScanSummary summary = LibraryScanner(index, {{own.path() / "music"}, {}}, {}).scan();
  EXPECT_EQ(summary.songs, 1u);
  const Catalogue catalogue(own.path() / "index.sqlite");
  const std::vector<SongMatch> found = catalogue.search(SearchField::Title, {"огромная"}, 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_LE(found[0].title.size(), kMaxNameBytes);
  EXPECT_LE(found[0].singer.size(), kMaxNameBytes);
  EXPECT_EQ(catalogue.search(SearchField::Lyrics, {"начало"}, 5).size(), 1u);
}

TEST_F(LibraryTest, ChangeNotificationsStartAScan) {
  testing::ScratchFolder own("watch");
  const fs::path books = own.path() / "books";
  testing::writeText(books / "one.cho", "{title: First}\n{artist: Watcher}\nla\n");
  Library library({{}, {books}}, own.path() / "index.sqlite", {});
  library.start();
  ASSERT_TRUE(library.waitForScans(1, 20s));
  EXPECT_EQ(library.catalogue().search(SearchField::Singer, {"Watcher"}, 10).size(), 1u);

  // Scans come as the notifications do (a new folder and its file may take two); the test waits
  // for the next scan while the index does not yet show the change.
  const auto found = [&] {
    return library.catalogue().search(SearchField::Singer, {"Watcher"}, 10).size();
  };
  const auto scanUntil = [&](std::size_t songs) {
    for (int scans = 0; found() != songs && scans < 5; ++scans)
      if (!library.waitForScans(library.scanCount() + 1, 20s)) return false;
    return found() == songs;
  };
  testing::writeText(books / "deeper" / "two.chordpro", "{title: Second}\n{artist: Watcher}\nla\n");
  EXPECT_TRUE(scanUntil(2)) << "no scan saw the new file";
  fs::remove(books / "one.cho");
  EXPECT_TRUE(scanUntil(1)) << "no scan saw the removed file";

  const std::size_t before = library.scanCount();
  library.rescan();  // SIGHUP asks for a scan this way.
  EXPECT_TRUE(library.waitForScans(before + 1, 20s));
  library.stop();
}

}  // namespace
}  // namespace sonarix
