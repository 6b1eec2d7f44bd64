// A search from end to end: typed into the real program, sent to a loopback
// server at the search service's address, shown in the results window.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "e2e/harness/PrivateNetwork.h"
#include "e2e/harness/Wait.h"
#include "e2e/SonarixTest.h"
#include "SearchServer.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

// The port of the build's search service address ("host:port"; 80 without one).
int SearchServerPort() {
  const auto colon = SearchServerHost.rfind(':');
  return colon == std::string_view::npos ? 80 : std::stoi(std::string(SearchServerHost.substr(colon + 1)));
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes shown as text with the ones above 0x7F in hexadecimal, for messages.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

// Whether process `pid` has a file whose path holds `part` mapped.
bool Maps(pid_t pid, std::string_view part) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// What the idle tray process must not load: the browser engine, the OpenGL stack
// it brings up, and libcurl with the libraries it needs; they come with the first search.
const std::string_view kLoadedBySearch[] = {"libQt6WebEngineCore", "libcurl"};
const std::string_view kNeverIdle[] = {"libQt6WebEngineCore", "libcurl", "libLLVM", "swrast_dri",
                                       "libGLX_mesa", "libcrypto", "libsonarix_browser"};

// The two markers of a deletable section, in Windows-1251: "<!-- От сих -->"
// and "<!-- До сих -->".
const std::string kStartMarker = "<!-- \xCE\xF2 \xF1\xE8\xF5 -->";
const std::string kEndMarker = "<!-- \xC4\xEE \xF1\xE8\xF5 -->";

// What the server answers and what the file must hold: the page without its
// marked sections, every other byte as it came.
struct Pages {
  std::string page;
  std::string cleaned;
};

Pages ResultPages() {
  // "Ночь, улица" in the page's title; an advertisement between the markers;
  // line ends and a NUL byte that must reach the file as they are.
  const std::string head =
      "<html><head><meta charset=\"windows-1251\"><title>\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0</title></head>\r\n"
      "<body style=\"background:#ffffe0\"><h1>\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xFB</h1>\r\n";
  const std::string verse = "\r\n<p>\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0, \xF4\xEE\xED\xE0\xF0\xFC</p>\n";
  const std::string tail = std::string("\0", 1) + "</body></html>";
  return {head + kStartMarker + "<p>\xD0\xC5\xCA\xCB\xC0\xCC\xC0</p>" + kEndMarker + verse + kStartMarker + "x" +
              kEndMarker + tail,
          head + verse + tail};
}

// The request line for «Ночь, улица» by song name in MP3: not percent-encoded,
// the Cyrillic letters as their Windows-1251 bytes, the guillemets, the comma
// and the space each as "+".
const std::string kExpectedLine =
    "GET /search.php?searchtype=songname&searchwhat=mp3&words=+\xCD\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0+ HTTP/1.0";

class Search : public SonarixTest {
 protected:
  // The server listens at the service's fixed address; in a network of the
  // test's own, a service running on the machine does not stand in the way.
  static void SetUpTestSuite() { privateNetwork_ = EnterPrivateNetwork(); }

  static inline bool privateNetwork_ = false;

  void StartServer() {
    try {
      server_ = std::make_unique<test::LoopbackServer>(SearchServerPort());
    } catch (const std::exception& error) {
      FAIL() << error.what()
             << (privateNetwork_ ? "" : " (no network of the test's own: is a search service running on that port?)");
    }
  }

  // Shows the main window from the tray, types `text` and presses Enter;
  // the main window.
  WindowId SearchFor(WindowId icon, const std::string& text) {
    auto& x = desktop_->X();
    x.Click(icon, 5, 5, 1);
    const auto mainWindow = WaitForOneShown();
    if (!mainWindow) throw std::runtime_error("no main window: " + DescribeShown());
    x.Type(text);
    x.Key("Return");
    return *mainWindow;
  }

  std::unique_ptr<test::LoopbackServer> server_;

  std::optional<WindowId> WaitForResultsWindow(WindowId mainWindow) {
    std::optional<WindowId> found;
    WaitUntil(
        [&] {
          for (const WindowId w : ShownWindows())
            if (w != mainWindow) found = w;
          return found.has_value();
        },
        kStart);
    return found;
  }
};

TEST_F(Search, TypedQueryReachesTheServerAsRawBytesAndItsCleanedPageIsShown) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  auto& server = server_;
  const int port = SearchServerPort();
  const auto [page, cleaned] = ResultPages();
  server->Answer("/search.php", test::ScriptedAnswer::Ok(page));

  StartProgram({}, LeakCheck::None);
  const WindowId icon = TrayIcon();
  for (const std::string_view library : kNeverIdle)
    EXPECT_FALSE(Maps(sonarix_->Pid(), library)) << library << " loaded before any search";
  auto& x = desktop_->X();
  x.Click(icon, 5, 5, 1);
  const auto mainWindow = WaitForOneShown();
  ASSERT_TRUE(mainWindow) << DescribeShown();
  x.Type("«Ночь, улица»");
  x.Screenshot(desktop_->ArtifactDir() / "typed.png");
  x.Key("Return");

  ASSERT_TRUE(server->WaitForRequests(1, kStart)) << "no request reached 127.0.0.1:" << port;
  const auto request = server->Requests().front();
  EXPECT_EQ(request.line, kExpectedLine) << Printable(request.line) << "\nexpected\n" << Printable(kExpectedLine);
  EXPECT_EQ(request.Header("Host"), std::string(SearchServerHost));

  const auto resultsWindow = WaitForResultsWindow(*mainWindow);
  ASSERT_TRUE(resultsWindow) << DescribeShown();
  EXPECT_NE(Property(x, *resultsWindow, "_NET_WM_NAME").find("Sonarix - Результаты поиска"), std::string::npos)
      << Property(x, *resultsWindow, "_NET_WM_NAME");
  // 600 x 600 outer, centred on the 1024 x 768 screen. The window manager
  // frames the window after it is mapped, and the program then sizes it again
  // by its frame: it is given a moment to settle.
  std::optional<Rect> outer;
  WaitUntil([&] { return (outer = x.OuterFrame(*resultsWindow)) == Rect{212, 84, 600, 600}; }, kShort);
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (Rect{212, 84, 600, 600}));
  EXPECT_TRUE(WaitUntil([&] { return !x.Info(*mainWindow)->viewable; }, kShort)) << "the main window stayed";
  for (const std::string_view library : kLoadedBySearch)
    EXPECT_TRUE(Maps(sonarix_->Pid(), library)) << library << " not loaded by the search";

  const auto resultFile = appDir_ / "temp.html";
  ASSERT_TRUE(std::filesystem::exists(resultFile));
  const std::string written = ReadFile(resultFile);
  EXPECT_EQ(written, cleaned) << Printable(written);
  // Give the browser a moment to draw the page before the picture.
  std::this_thread::sleep_for(milliseconds(1500));
  x.Screenshot(desktop_->ArtifactDir() / "results.png");

  EXPECT_EQ(server->RequestCount(), 1u) << "one request per search";

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(resultFile));
}

TEST_F(Search, TheQueryIsRememberedAcrossARestartAndCompletesAsTyped) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  server_->Answer("/search.php", test::ScriptedAnswer::Ok(ResultPages().page));
  StartProgram({}, LeakCheck::None);
  SearchFor(TrayIcon(), "«Ночь, улица»");
  ASSERT_TRUE(server_->WaitForRequests(1, kStart));
  // The results window shows before "Выход": a menu opened while it is being
  // shown closes again as the window is brought to the front.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto shown = ShownWindows();
        return shown.size() == 1 && desktop_->X().Info(shown.front())->geometry.width != 307;
      },
      kStart))
      << DescribeShown();
  ChooseFromMenu(TrayIcon(), 4);
  ASSERT_TRUE(sonarix_->WaitForExit(kStart)) << "still running after \"Выход\"";
  EXPECT_TRUE(std::filesystem::exists(home_ / ".config/Quillon/Sonarix.conf"));

  // Two characters bring back the rest of the query from the stored history,
  // whatever their letter case; what was typed stays as typed ("н", not "Н"),
  // and Enter searches for the whole text.
  StartAgain(LeakCheck::None);
  const WindowId icon = TrayIcon();
  auto& x = desktop_->X();
  x.Click(icon, 5, 5, 1);
  ASSERT_TRUE(WaitForOneShown()) << DescribeShown();
  x.Type("«н");
  x.Screenshot(desktop_->ArtifactDir() / "completed.png");
  x.Key("Return");
  ASSERT_TRUE(server_->WaitForRequests(2, kStart));
  const auto request = server_->Requests().back();
  const std::string expected =
      "GET /search.php?searchtype=songname&searchwhat=mp3&words=+\xED\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0+ HTTP/1.0";
  EXPECT_EQ(request.line, expected) << Printable(request.line);
}

}  // namespace
}  // namespace sonarix::e2e
