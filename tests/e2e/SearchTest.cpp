// A search from end to end: typed into the real program, sent to a loopback
// server at the search service's address, shown in the results window.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include "e2e/SearchSession.h"
#include "e2e/harness/MapEvents.h"
#include "e2e/harness/ScreenClock.h"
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
// it brings up, and libcurl with the libraries it needs. Nor does a search load
// them: the browser engine and OpenGL are the browser process's, libcurl and its
// TLS libraries (which can never be unloaded) the fetch process's.
const std::string_view kLoadedBySearch[] = {"libcurl"};
const std::string_view kNeverIdle[] = {"libQt6WebEngineCore", "libcurl", "libLLVM", "swrast_dri",
                                       "libGLX_mesa", "libcrypto"};
const std::string_view kNeverInTheTray[] = {"libQt6WebEngineCore", "libLLVM", "swrast_dri",
                                            "libcurl", "libcrypto", "libssl"};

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

  // Shows the main window from the tray while the results window may be shown
  // too, types `text` and presses Enter; the main window.
  WindowId SearchBesideResults(WindowId icon, const std::string& text) {
    auto& x = desktop_->X();
    x.Click(icon, 5, 5, 1);
    std::optional<WindowId> mainWindow;
    WaitUntil(
        [&] {
          for (const WindowId w : ShownWindows())
            if (x.Name(w) == "Sonarix") mainWindow = w;
          return mainWindow.has_value();
        },
        kStart);
    if (!mainWindow) throw std::runtime_error("no main window: " + DescribeShown());
    x.Activate(*mainWindow);
    x.Type(text);
    x.Key("Return");
    return *mainWindow;
  }

  std::size_t SearchesReceived() const {
    std::size_t count = 0;
    for (const auto& request : server_->requests())
      if (request.path() == "/search.php") ++count;
    return count;
  }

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
  server->answer("/search.php", test::ScriptedAnswer::ok(page));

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

  ASSERT_TRUE(server->waitForRequests(1, kStart)) << "no request reached 127.0.0.1:" << port;
  const auto request = server->requests().front();
  EXPECT_EQ(request.line, kExpectedLine) << Printable(request.line) << "\nexpected\n" << Printable(kExpectedLine);
  EXPECT_EQ(request.header("Host"), std::string(SearchServerHost));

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
  const auto fetchers = FetchProcessesOf(sonarix_->Pid());
  ASSERT_EQ(fetchers.size(), 1u) << "one fetch process runs the search";
  for (const std::string_view library : kLoadedBySearch)
    EXPECT_TRUE(Maps(fetchers.front(), library)) << library << " not loaded by the fetch process";
  for (const std::string_view library : kNeverInTheTray)
    EXPECT_FALSE(Maps(sonarix_->Pid(), library)) << library << " loaded by the tray program";
  const auto browsers = BrowserProcessesOf(sonarix_->Pid());
  ASSERT_EQ(browsers.size(), 1u) << "one browser process shows the page";
  EXPECT_TRUE(Maps(browsers.front(), "libQt6WebEngineCore"));

  const auto resultFile = appDir_ / "temp.html";
  ASSERT_TRUE(std::filesystem::exists(resultFile));
  const std::string written = ReadFile(resultFile);
  EXPECT_EQ(written, cleaned) << Printable(written);
  // Give the browser a moment to draw the page before the picture.
  std::this_thread::sleep_for(milliseconds(1500));
  x.Screenshot(desktop_->ArtifactDir() / "results.png");

  EXPECT_EQ(server->requestCount(), 1u) << "one request per search";

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(browsers.front())))
      << "the browser process outlived the program";
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(fetchers.front())))
      << "the fetch process outlived the program";
  EXPECT_FALSE(std::filesystem::exists(resultFile));
}

TEST_F(Search, TheQueryIsRememberedAcrossARestartAndCompletesAsTyped) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  server_->answer("/search.php", test::ScriptedAnswer::ok(ResultPages().page));
  StartProgram({}, LeakCheck::None);
  SearchFor(TrayIcon(), "«Ночь, улица»");
  ASSERT_TRUE(server_->waitForRequests(1, kStart));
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
  ASSERT_TRUE(server_->waitForRequests(2, kStart));
  const auto request = server_->requests().back();
  const std::string expected =
      "GET /search.php?searchtype=songname&searchwhat=mp3&words=+\xED\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0+ HTTP/1.0";
  EXPECT_EQ(request.line, expected) << Printable(request.line);
}

// Files under `folder` (and below) whose bytes hold `marker`.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& marker) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    if (ReadFile(it->path()).find(marker) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

// The files Chromium names for a download it has not placed yet, in /tmp.
std::vector<std::string> ChromiumTemporaryFiles() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error))
    if (entry.path().filename().string().starts_with(".org.chromium.Chromium.")) found.push_back(entry.path().string());
  return found;
}

// Pages that would stop a browser in the tray program: the tray menu opens while
// each is shown, a download the page starts leaves no byte anywhere, a killed
// browser process is replaced by the next search, and "Выход" ends with code 0.
TEST_F(Search, HostilePagesNeitherBlockTheTrayNorWriteADownloadTheUserDidNotAccept) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string marker = "unaccepted-download-" + std::to_string(::getpid()) + "-";
  std::string download;
  while (download.size() < 30 * 1024 * 1024) download += marker;
  server_->answer("/download.bin",
                  test::ScriptedAnswer::content("application/octet-stream", download,
                                                {"Content-Disposition: attachment; filename=\"song.mp3\""}));
  const auto tmpBefore = ChromiumTemporaryFiles();
  const std::string site = "http://" + std::string(SearchServerHost);
  std::string text;
  while (text.size() < 50 * 1024 * 1024) text += "Ночь, улица, фонарь, аптека. ";
  const struct {
    const char* name;
    std::string page;
  } pages[] = {
      {"a script that never ends", "<html><body>loop<script>while (true) {}</script></body></html>"},
      {"an alert loop", "<html><body>alerts<script>for (;;) alert('Sonarix');</script></body></html>"},
      {"a download the page starts", "<html><body><script>location.href = '" + site + "/download.bin';</script></body></html>"},
      {"50 MB of text", "<html><body><pre>" + text + "</pre></body></html>"},
      {"dialogs", "<html><body>dialogs<script>alert(1); confirm(2); prompt(3);</script></body></html>"},
  };

  StartProgram({}, LeakCheck::None);
  const WindowId icon = TrayIcon();
  std::size_t searches = 0;
  for (const auto& hostile : pages) {
    server_->answer("/search.php", test::ScriptedAnswer::ok(hostile.page));
    PauseForNextClick();
    const WindowId mainWindow = SearchBesideResults(icon, "x");
    ++searches;
    ASSERT_TRUE(WaitUntil([&] { return SearchesReceived() == searches; }, kStart)) << hostile.name;
    ASSERT_TRUE(WaitUntil([&] { return !desktop_->X().Info(mainWindow)->viewable; }, kStart))
        << hostile.name << ": the main window stayed";
    ASSERT_TRUE(WaitForResultsWindow(mainWindow)) << hostile.name;
    std::this_thread::sleep_for(milliseconds(500));
    // The tray menu opens (OpenMenu throws when it does not) and closes again.
    ASSERT_NO_THROW(OpenMenu(icon)) << hostile.name;
    desktop_->X().Screenshot(desktop_->ArtifactDir() / (std::to_string(searches) + "-menu.png"));
    desktop_->X().Key("Escape");
  }
  EXPECT_TRUE(server_->received("/download.bin")) << "the page's download was not even asked for";

  // A killed browser process: the next search shows its page all the same.
  const auto browsers = BrowserProcessesOf(sonarix_->Pid());
  ASSERT_EQ(browsers.size(), 1u);
  ASSERT_EQ(::kill(browsers.front(), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const WindowId w : ShownWindows())
          if (desktop_->X().Name(w) == ResultsTitle) return false;
        return true;
      },
      kStart))
      << "the killed window stays";
  server_->answer("/search.php", test::ScriptedAnswer::ok(ResultPages().page));
  PauseForNextClick();
  const WindowId mainWindow = SearchFor(icon, "x");
  const auto results = WaitForResultsWindow(mainWindow);
  ASSERT_TRUE(results) << "no page after the browser process was killed";
  EXPECT_TRUE(WaitUntil([&] { return PageDrawn(desktop_->X().Capture(*results)); }, kStart))
      << "the page is not drawn";
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "after-kill.png");
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(browsers.front()))) << "a zombie stays";

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(FilesHolding(home_, marker), std::vector<std::string>{}) << "a byte of the download is on disk";
  EXPECT_EQ(FilesHolding(appDir_, marker), std::vector<std::string>{});
  EXPECT_EQ(ChromiumTemporaryFiles(), tmpBefore);
}

// A results window that another program destroys outright (no window
// manager's close) cannot be shown again: its browser process ends, and the
// next search shows its page in a new one.
TEST_F(Search, AResultsWindowAnotherProgramDestroysComesBackAtTheNextSearch) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  server_->answer("/search.php", test::ScriptedAnswer::ok(ResultPages().page));
  StartProgram({}, LeakCheck::None);
  const WindowId icon = TrayIcon();
  const auto results = WaitForResultsWindow(SearchFor(icon, "x"));
  ASSERT_TRUE(results) << DescribeShown();
  const auto browsers = BrowserProcessesOf(sonarix_->Pid());
  ASSERT_EQ(browsers.size(), 1u);

  desktop_->X().Destroy(*results);
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(browsers.front())); },
                        kStart))
      << "the browser process stays with its window gone";

  PauseForNextClick();
  const auto again = WaitForResultsWindow(SearchFor(icon, "x"));
  ASSERT_TRUE(again) << "no page after the window was destroyed; " << DescribeShown();
  EXPECT_TRUE(WaitUntil([&] { return PageDrawn(desktop_->X().Capture(*again)); }, kStart)) << "the page is not drawn";
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "after-destroy.png");

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// A download after the user's own click: a save dialog first, and nothing of
// the file fetched or written before the user accepts; cancelled, nothing at
// all; accepted, the whole file in the Downloads folder under the server's name.
TEST_F(Search, AClickedDownloadAsksWhereFirstAndWritesNothingUnaccepted) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string marker = "clicked-download-" + std::to_string(::getpid()) + "-";
  std::string song;
  while (song.size() < 4 * 1024 * 1024) song += marker;
  server_->answer("/song.mp3", test::ScriptedAnswer::content("audio/mpeg", song,
                                                             {"Content-Disposition: attachment; filename=\"kalinka.mp3\""}));
  server_->answer("/search.php",
                  test::ScriptedAnswer::ok("<html><body style=\"margin:0\"><a href=\"http://" + std::string(SearchServerHost) +
                                           "/song.mp3\" style=\"display:block;font-size:80px;height:300px\">MP3</a></body></html>"));
  StartProgram({}, LeakCheck::None);
  // The Downloads folder a desktop makes.
  std::filesystem::create_directories(home_ / "Downloads");
  const WindowId icon = TrayIcon();
  const WindowId mainWindow = SearchFor(icon, "x");
  const auto results = WaitForResultsWindow(mainWindow);
  ASSERT_TRUE(results);
  std::this_thread::sleep_for(milliseconds(1500));
  const auto songRequests = [&] {
    std::size_t count = 0;
    for (const auto& request : server_->requests())
      if (request.path() == "/song.mp3") ++count;
    return count;
  };
  const auto saveDialog = [&]() -> std::optional<WindowId> {
    for (const WindowId w : ShownWindows())
      if (desktop_->X().Name(w) == "Сохранить файл") return w;
    return std::nullopt;
  };
  const std::filesystem::path saved = home_ / "Downloads" / "kalinka.mp3";

  for (const bool accept : {false, true}) {
    desktop_->X().Click(*results, 60, 60, 1);
    std::optional<WindowId> dialog;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = saveDialog()).has_value(); }, kStart))
        << "no save dialog after the click: " << DescribeShown();
    std::this_thread::sleep_for(milliseconds(500));
    desktop_->X().Screenshot(desktop_->ArtifactDir() / (accept ? "save-dialog-2.png" : "save-dialog.png"));
    EXPECT_EQ(FilesHolding(home_, marker), std::vector<std::string>{}) << "written before the user said where";
    const std::size_t before = songRequests();
    desktop_->X().Activate(*dialog);
    desktop_->X().Key(accept ? "Return" : "Escape");
    ASSERT_TRUE(WaitUntil([&] { return !saveDialog(); }, kStart));
    if (!accept) {
      std::this_thread::sleep_for(milliseconds(1000));
      EXPECT_EQ(songRequests(), before) << "fetched although the user cancelled";
      EXPECT_EQ(FilesHolding(home_, marker), std::vector<std::string>{}) << "a cancelled download left a file";
      PauseForNextClick();
      continue;
    }
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(saved) && std::filesystem::file_size(saved) == song.size(); },
                          kStart))
        << "not saved where the dialog said";
  }
  EXPECT_EQ(ReadFile(saved), song);
  EXPECT_EQ(FilesHolding(home_ / ".cache", marker), std::vector<std::string>{}) << "a partial file stays in the cache";
  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// The tray menu's opening time (from the right click, sent by xdotool, to the
// menu's map, by the X server's events) while each hostile page is shown. A measurement, not a
// check: run by bench/round-trip.
TEST_F(Search, DISABLED_TrayMenuOpeningTimeWhileHostilePagesAreShown) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  std::string download(100 * 1024 * 1024, 'x');
  server_->answer("/download.bin",
                  test::ScriptedAnswer::content("application/octet-stream", download,
                                                {"Content-Disposition: attachment; filename=\"song.mp3\""}));
  const std::string site = "http://" + std::string(SearchServerHost);
  std::string text;
  while (text.size() < 50 * 1024 * 1024) text += "Ночь, улица, фонарь, аптека. ";
  const struct {
    const char* name;
    std::string page;
  } pages[] = {
      {"a plain page", "<html><body><h1>Results</h1></body></html>"},
      {"while (true) {}", "<html><body>loop<script>onload = () => setTimeout(() => { while (true) {} }, 10);</script></body></html>"},
      {"an alert loop", "<html><body>alerts<script>for (;;) alert('Sonarix');</script></body></html>"},
      {"a download the page starts", "<html><body><script>location.href = '" + site + "/download.bin';</script></body></html>"},
      {"50 MB of text", "<html><body><pre>" + text + "</pre></body></html>"},
  };
  StartProgram({}, LeakCheck::None);
  const WindowId icon = TrayIcon();
  MapEvents maps(desktop_->Display());
  std::size_t searches = 0;
  for (const auto& hostile : pages) {
    server_->answer("/search.php", test::ScriptedAnswer::ok(hostile.page));
    PauseForNextClick();
    const WindowId mainWindow = SearchBesideResults(icon, "x");
    ++searches;
    ASSERT_TRUE(WaitUntil([&] { return SearchesReceived() == searches; }, kStart)) << hostile.name;
    ASSERT_TRUE(WaitUntil([&] { return !desktop_->X().Info(mainWindow)->viewable; }, kStart)) << hostile.name;
    ASSERT_TRUE(WaitForResultsWindow(mainWindow)) << hostile.name;
    std::this_thread::sleep_for(milliseconds(1500));
    std::vector<double> times;
    for (int attempt = 0; attempt < 5; ++attempt) {
      maps.Clear();
      // Timed from before xdotool starts: an upper bound of the opening time.
      const auto click = std::chrono::steady_clock::now();
      desktop_->X().Click(icon, 5, 5, 3);
      const auto menu = maps.Next(kShort);
      ASSERT_TRUE(menu) << hostile.name << ": no menu";
      times.push_back(std::chrono::duration<double, std::milli>(menu->at - click).count());
      desktop_->X().Key("Escape");
      std::this_thread::sleep_for(milliseconds(300));
    }
    std::sort(times.begin(), times.end());
    std::cout << "tray menu opening time with " << hostile.name << " shown: median " << times[times.size() / 2]
              << " ms, greatest " << times.back() << " ms\n";
  }
  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
