// The settings as the program keeps them from one run to the next: a settings
// file with the proxy switched on carries the search through that proxy, the
// exit writes the new query first in the history, and the next run offers it
// in the query box's list. The proxy is the tests' loopback server, which
// records the request lines it is sent.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/SearchSession.h"
#include "support/LoopbackServer.h"
#include "Windows1251.h"

namespace sonarix::e2e {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

std::string Cp1251(const std::string& utf8) { return encodeWindows1251(utf8); }

// The line a proxy is sent for a song-name search for MP3 files: the absolute URL.
std::string ProxiedSongNameLine(const std::string& query) {
  return "GET http://" SONARIX_E2E_SERVICE_HOST "/search.php?searchtype=songname&searchwhat=mp3&words=" +
         Cp1251(query) + " HTTP/1.0";
}

// A result page as the service makes it: the site's frame in a marked section.
const std::string ProxiedPage =
    Cp1251("<html><head><meta charset=\"windows-1251\"><title>Результаты поиска</title></head><body>"
           "<!-- От сих --><p>Шапка сайта</p><!-- До сих --><h1>Калинка</h1><p>Найдено: 1 песня.</p>"
           "</body></html>");

class SettingsEndToEnd : public SearchSessionTest {
 protected:
  void SetUp() override {
    PrepareDesktop();
    proxy_.setDefaultAnswer(ScriptedAnswer::ok(ProxiedPage));
    WriteSettingsWithProxy();
  }

  // The settings file as the program writes it (an INI file: the history's
  // line ends escaped), with an earlier query and the proxy switched on.
  void WriteSettingsWithProxy() {
    std::filesystem::create_directories(ConfigFile().parent_path());
    std::ofstream(ConfigFile(), std::ios::binary)
        << "[Search]\n"
           "History=Коробейники\\r\\n\n"
           "\n"
           "[Settings]\n"
           "Proxy=127.0.0.1\n"
           "ProxyPort="
        << proxy_.port()
        << "\n"
           "ProxyEnable=True\n";
  }

  // A value of the settings file as the program reads it back.
  QString Stored(const char* key) const {
    QSettings file(QString::fromStdString(ConfigFile().string()), QSettings::IniFormat);
    return file.value(QString::fromLatin1(key)).toString();
  }

  // Types a song-name query for MP3 files into the shown main window and presses Enter.
  void SearchFor(const std::string& query) {
    ClickOn(QueryBox);
    desktop_->X().Type(query);
    desktop_->X().Key("Return");
  }

  // The query box's list, dropped down with Alt+Down: its popup window.
  WindowId DropDownTheList() {
    auto& x = desktop_->X();
    x.Key("alt+Down");
    std::optional<WindowId> popup;
    WaitUntil(
        [&] {
          for (const WindowId w : x.ViewableWindowsOutside(sonarix_->Pid(), desktop_->TrayHostWindow()))
            if (const auto info = x.Info(w); info && info->overrideRedirect) popup = w;
          return popup.has_value();
        },
        kShort);
    if (!popup) throw std::runtime_error("Alt+Down dropped no list down");
    return *popup;
  }

  bool ResultsWindowShows() {
    return WaitUntil([&] { return ShownResultsWindow().has_value(); }, kStart);
  }

  LoopbackServer proxy_;
};

TEST_F(SettingsEndToEnd, TheStoredProxyCarriesTheSearchAndTheNextRunListsTheQueryFirst) {
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  auto& x = desktop_->X();
  ShowMainWindow(icon);
  SearchFor("Калинка");
  ASSERT_TRUE(proxy_.waitForRequests(1, kStart));
  EXPECT_EQ(proxy_.requests().at(0).line, ProxiedSongNameLine("Калинка"));
  ASSERT_TRUE(ResultsWindowShows()) << DescribeShown();
  EXPECT_EQ(ReadBytes(ResultFile()),
            Cp1251("<html><head><meta charset=\"windows-1251\"><title>Результаты поиска</title></head><body>"
                   "<h1>Калинка</h1><p>Найдено: 1 песня.</p></body></html>"));

  ChooseFromMenu(icon, 4);  // "Выход"
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // The new query first, every item followed by CR LF; the proxy as it was.
  EXPECT_EQ(Stored("Search/History"), QStringLiteral("Калинка\r\nКоробейники\r\n"));
  EXPECT_EQ(Stored("Settings/Proxy"), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Stored("Settings/ProxyPort"), QString::number(proxy_.port()));
  EXPECT_EQ(Stored("Settings/ProxyEnable"), QStringLiteral("True"));
  const auto lines = ReadLines(ConfigFile());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "History=Калинка\\r\\nКоробейники\\r\\n"), lines.end())
      << ReadBytes(ConfigFile());

  // The next run: the list holds the two queries, the new one first. Each
  // entry, taken from the dropped-down list with the keys, is searched for.
  const WindowId icon2 = Launch("sonarix-2", LeakCheck::None);
  proxy_.clearRequests();
  const struct {
    std::vector<std::string> keys;
    const char* query;
  } entries[] = {{{"Home"}, "Калинка"}, {{"Home", "Down"}, "Коробейники"}};
  int shown = 0;
  for (const auto& entry : entries) {
    ShowMainWindow(icon2);
    const WindowId list = DropDownTheList();
    x.Screenshot(desktop_->ArtifactDir() / ("list-" + std::to_string(++shown) + ".png"), list);
    for (const auto& key : entry.keys) x.Key(key);
    x.Key("Return");
    ASSERT_TRUE(proxy_.waitForRequests(1, kStart)) << entry.query;
    EXPECT_EQ(proxy_.requests().at(0).line, ProxiedSongNameLine(entry.query));
    proxy_.clearRequests();
    ASSERT_TRUE(ResultsWindowShows()) << DescribeShown();
  }
}

TEST_F(SettingsEndToEnd, SigtermDuringASearchEndsTheRunWithTheQueryKept) {
  proxy_.setDefaultAnswer(ScriptedAnswer::stallBeforeAnswer());
  const WindowId icon = Launch();
  ShowMainWindow(icon);
  SearchFor("Калинка");
  ASSERT_TRUE(proxy_.waitForRequests(1, kStart));
  EXPECT_EQ(proxy_.requests().at(0).line, ProxiedSongNameLine("Калинка"));

  ASSERT_EQ(::kill(sonarix_->Pid(), SIGTERM), 0);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(Stored("Search/History"), QStringLiteral("Калинка\r\nКоробейники\r\n"));
  EXPECT_EQ(Stored("Settings/ProxyEnable"), QStringLiteral("True"));
  // The search in flight was given up: its connection closed, no result file.
  EXPECT_TRUE(proxy_.waitForClientClosures(1, kShort));
  EXPECT_FALSE(std::filesystem::exists(ResultFile()));
}

}  // namespace
}  // namespace sonarix::e2e
