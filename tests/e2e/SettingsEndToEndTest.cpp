// These tests check the settings as the program keeps them from one run to the
// next: a settings file with the proxy switched on carries the search through
// that proxy, the exit writes the new query first in the history, and the next
// run offers it in the query box's list. The proxy is the tests' loopback
// server, which records the request lines it is sent.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "Windows1251.h"
#include "e2e/SearchSession.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

std::string cp1251(const std::string& utf8) {
  return encodeWindows1251(utf8);
}

// Returns the line a proxy is sent for a song-name search for MP3 files, with the absolute URL.
std::string proxiedSongNameLine(const std::string& query) {
  return "GET http://" SONARIX_E2E_SERVICE_HOST
         "/search.php?searchtype=songname&searchwhat=mp3&words=" +
         cp1251(query) + " HTTP/1.0";
}

// The service makes a result page like this one, the site's frame in a marked section.
const std::string kProxiedPage = cp1251(
    "<html><head><meta charset=\"windows-1251\"><title>Результаты поиска</title></head><body>"
    "<!-- От сих --><p>Шапка сайта</p><!-- До сих --><h1>Калинка</h1><p>Найдено: 1 песня.</p>"
    "</body></html>");

class SettingsEndToEnd : public SearchSessionTest {
 protected:
  void SetUp() override {
    prepareDesktop();
    proxy_.setDefaultAnswer(ScriptedAnswer::ok(kProxiedPage));
    writeSettingsWithProxy();
  }

  // Writes the settings file as the program writes it (an INI file: the
  // history's line ends escaped), with an earlier query and the proxy switched
  // on.
  void writeSettingsWithProxy() {
    std::filesystem::create_directories(configFile().parent_path());
    std::ofstream(configFile(), std::ios::binary) << "[Search]\n"
                                                     "History=Коробейники\\r\\n\n"
                                                     "\n"
                                                     "[Settings]\n"
                                                     "Proxy=127.0.0.1\n"
                                                     "ProxyPort="
                                                  << proxy_.port()
                                                  << "\n"
                                                     "ProxyEnable=True\n";
  }

  // Reads a value of the settings file as the program reads it back.
  QString stored(const char* key) const {
    QSettings file(QString::fromStdString(configFile().string()), QSettings::IniFormat);
    return file.value(QString::fromLatin1(key)).toString();
  }

  // Types a song-name query for MP3 files into the shown main window and presses Enter.
  void searchFor(const std::string& query) {
    clickOn(kQueryBox);
    desktop_->x().type(query);
    desktop_->x().key("Return");
  }

  // Drops the query box's list down with Alt+Down and returns its popup window.
  WindowId dropDownTheList() {
    auto& x = desktop_->x();
    x.key("alt+Down");
    std::optional<WindowId> popup;
    waitUntil(
        [&] {
          for (const WindowId w :
               x.viewableWindowsOutside(sonarix_->pid(), desktop_->trayHostWindow()))
            if (const auto info = x.info(w); info && info->overrideRedirect) popup = w;
          return popup.has_value();
        },
        kShort);
    if (!popup) throw std::runtime_error("Alt+Down dropped no list down");
    return *popup;
  }

  bool resultsWindowShows() {
    return waitUntil([&] { return shownResultsWindow().has_value(); }, kStart);
  }

  LoopbackServer proxy_;
};

TEST_F(SettingsEndToEnd, TheStoredProxyCarriesTheSearchAndTheNextRunListsTheQueryFirst) {
  const WindowId icon = launch("sonarix", LeakCheck::None);
  auto& x = desktop_->x();
  showMainWindow(icon);
  searchFor("Калинка");
  ASSERT_TRUE(proxy_.waitForRequests(1, kStart));
  EXPECT_EQ(proxy_.requests().at(0).line, proxiedSongNameLine("Калинка"));
  ASSERT_TRUE(resultsWindowShows()) << describeShown();
  EXPECT_EQ(
      readBytes(resultFile()),
      cp1251(
          "<html><head><meta charset=\"windows-1251\"><title>Результаты поиска</title></head><body>"
          "<h1>Калинка</h1><p>Найдено: 1 песня.</p></body></html>"));

  chooseFromMenu(icon, 4);  // The fourth command is "Выход".
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // The new query comes first, every item followed by CR LF; the proxy stays as it was.
  EXPECT_EQ(stored("Search/History"), QStringLiteral("Калинка\r\nКоробейники\r\n"));
  EXPECT_EQ(stored("Settings/Proxy"), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(stored("Settings/ProxyPort"), QString::number(proxy_.port()));
  EXPECT_EQ(stored("Settings/ProxyEnable"), QStringLiteral("True"));
  const auto lines = readLines(configFile());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "History=Калинка\\r\\nКоробейники\\r\\n"),
            lines.end())
      << readBytes(configFile());

  // In the next run the list holds the two queries, the new one first. Each
  // entry, taken from the dropped-down list with the keys, is searched for.
  const WindowId icon2 = launch("sonarix-2", LeakCheck::None);
  proxy_.clearRequests();
  const struct {
    std::vector<std::string> keys;
    const char* query;
  } entries[] = {{{"Home"}, "Калинка"}, {{"Home", "Down"}, "Коробейники"}};
  int shown = 0;
  for (const auto& entry : entries) {
    showMainWindow(icon2);
    const WindowId list = dropDownTheList();
    x.screenshot(desktop_->artifactDir() / ("list-" + std::to_string(++shown) + ".png"), list);
    for (const auto& key : entry.keys) x.key(key);
    x.key("Return");
    ASSERT_TRUE(proxy_.waitForRequests(1, kStart)) << entry.query;
    EXPECT_EQ(proxy_.requests().at(0).line, proxiedSongNameLine(entry.query));
    proxy_.clearRequests();
    ASSERT_TRUE(resultsWindowShows()) << describeShown();
  }
}

TEST_F(SettingsEndToEnd, SigtermDuringASearchEndsTheRunWithTheQueryKept) {
  proxy_.setDefaultAnswer(ScriptedAnswer::stallBeforeAnswer());
  const WindowId icon = launch();
  showMainWindow(icon);
  searchFor("Калинка");
  ASSERT_TRUE(proxy_.waitForRequests(1, kStart));
  EXPECT_EQ(proxy_.requests().at(0).line, proxiedSongNameLine("Калинка"));

  ASSERT_EQ(::kill(sonarix_->pid(), SIGTERM), 0);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(stored("Search/History"), QStringLiteral("Калинка\r\nКоробейники\r\n"));
  EXPECT_EQ(stored("Settings/ProxyEnable"), QStringLiteral("True"));
  // The search in flight was given up: its connection is closed, and there is no result file.
  EXPECT_TRUE(proxy_.waitForClientClosures(1, kShort));
  EXPECT_FALSE(std::filesystem::exists(resultFile()));
}

}  // namespace
}  // namespace sonarix::e2e
