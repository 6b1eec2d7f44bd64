// These tests follow a search from end to end: it is typed into the real
// program, sent to a loopback server at the search service's address and shown
// in the results window.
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

#include "SearchServer.h"
#include "e2e/SearchSession.h"
#include "e2e/SonarixTest.h"
#include "e2e/harness/MapEvents.h"
#include "e2e/harness/PrivateNetwork.h"
#include "e2e/harness/ScreenClock.h"
#include "e2e/harness/Wait.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shows bytes as text, the ones above 0x7F in hexadecimal, for messages.
std::string printable(const std::string& bytes) {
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

// Tells whether process `pid` has a file whose path holds `part` mapped.
bool maps(pid_t pid, std::string_view part) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// These lists name what the idle tray process must not load: the browser
// engine, the OpenGL stack it brings up, and libcurl with the libraries it
// needs. Nor does a search load them: the browser engine and OpenGL are the
// browser process's, libcurl and its TLS libraries (which can never be
// unloaded) are the fetch process's.
const std::string_view kLoadedBySearch[] = {"libcurl"};
const std::string_view kNeverIdle[] = {"libQt6WebEngineCore", "libcurl",     "libLLVM",
                                       "swrast_dri",          "libGLX_mesa", "libcrypto"};
const std::string_view kNeverInTheTray[] = {
    "libQt6WebEngineCore", "libLLVM", "swrast_dri", "libcurl", "libcrypto", "libssl"};

// These are the two markers of a deletable section, in Windows-1251: "<!-- От
// сих -->" and "<!-- До сих -->".
const std::string kStartMarker = "<!-- \xCE\xF2 \xF1\xE8\xF5 -->";
const std::string kEndMarker = "<!-- \xC4\xEE \xF1\xE8\xF5 -->";

// Holds what the server answers and what the file must hold: the page without
// its marked sections, every other byte as it came.
struct Pages {
  std::string page;
  std::string cleaned;
};

Pages resultPages() {
  // The page has "Ночь, улица" in its title, an advertisement between the
  // markers, and line ends and a NUL byte that must reach the file as they are.
  const std::string head =
      "<html><head><meta charset=\"windows-1251\"><title>\xCD\xEE\xF7\xFC, "
      "\xF3\xEB\xE8\xF6\xE0</title></head>\r\n"
      "<body style=\"background:#ffffe0\"><h1>\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xFB</h1>\r\n";
  const std::string verse =
      "\r\n<p>\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0, \xF4\xEE\xED\xE0\xF0\xFC</p>\n";
  const std::string tail = std::string("\0", 1) + "</body></html>";
  return {head + kStartMarker + "<p>\xD0\xC5\xCA\xCB\xC0\xCC\xC0</p>" + kEndMarker + verse +
              kStartMarker + "x" + kEndMarker + tail,
          head + verse + tail};
}

// The request line for «Ночь, улица» by song name in MP3 is not
// percent-encoded: it holds the Cyrillic letters as their Windows-1251 bytes,
// and the guillemets, the comma and the space each as "+".
const std::string kExpectedLine =
    "GET "
    "/search.php?searchtype=songname&searchwhat=mp3&words=+\xCD\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0+ "
    "HTTP/1.0";

class Search : public SonarixTest {
 protected:
  // The server listens at the service's fixed address; in a network of the
  // test's own, a service running on the machine does not stand in the way.
  static void SetUpTestSuite() { privateNetwork_ = enterPrivateNetwork(); }

  static inline bool privateNetwork_ = false;

  void startServer() {
    try {
      server_ = std::make_unique<test::LoopbackServer>(searchServerPort());
    } catch (const std::exception& error) {
      FAIL()
          << error.what()
          << (privateNetwork_
                  ? ""
                  : " (no network of the test's own: is a search service running on that port?)");
    }
  }

  // Shows the main window from the tray, types `text`, presses Enter and returns the main window.
  WindowId searchFor(WindowId icon, const std::string& text) {
    auto& x = desktop_->x();
    x.click(icon, 5, 5, 1);
    const auto mainWindow = waitForOneShown();
    if (!mainWindow) throw std::runtime_error("no main window: " + describeShown());
    x.type(text);
    x.key("Return");
    return *mainWindow;
  }

  std::unique_ptr<test::LoopbackServer> server_;

  // Shows the main window from the tray while the results window may be shown
  // too, types `text`, presses Enter and returns the main window.
  WindowId searchBesideResults(WindowId icon, const std::string& text) {
    auto& x = desktop_->x();
    x.click(icon, 5, 5, 1);
    std::optional<WindowId> mainWindow;
    waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (x.name(w) == "Sonarix") mainWindow = w;
          return mainWindow.has_value();
        },
        kStart);
    if (!mainWindow) throw std::runtime_error("no main window: " + describeShown());
    x.activate(*mainWindow);
    x.type(text);
    x.key("Return");
    return *mainWindow;
  }

  std::size_t searchesReceived() const {
    std::size_t count = 0;
    for (const auto& request : server_->requests())
      if (request.path() == "/search.php") ++count;
    return count;
  }

  std::optional<WindowId> waitForResultsWindow(WindowId mainWindow) {
    std::optional<WindowId> found;
    waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (w != mainWindow) found = w;
          return found.has_value();
        },
        kStart);
    return found;
  }
};

TEST_F(Search, TypedQueryReachesTheServerAsRawBytesAndItsCleanedPageIsShown) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  auto& server = server_;
  const int port = searchServerPort();
  const auto [page, cleaned] = resultPages();
  server->answer("/search.php", test::ScriptedAnswer::ok(page));

  startProgram({}, LeakCheck::None);
  const WindowId icon = trayIcon();
  for (const std::string_view library : kNeverIdle)
    EXPECT_FALSE(maps(sonarix_->pid(), library)) << library << " loaded before any search";
  auto& x = desktop_->x();
  x.click(icon, 5, 5, 1);
  const auto mainWindow = waitForOneShown();
  ASSERT_TRUE(mainWindow) << describeShown();
  x.type("«Ночь, улица»");
  x.screenshot(desktop_->artifactDir() / "typed.png");
  x.key("Return");

  ASSERT_TRUE(server->waitForRequests(1, kStart)) << "no request reached 127.0.0.1:" << port;
  const auto request = server->requests().front();
  EXPECT_EQ(request.line, kExpectedLine) << printable(request.line) << "\nexpected\n"
                                         << printable(kExpectedLine);
  EXPECT_EQ(request.header("Host"), std::string(kSearchServerHost));

  const auto resultsWindow = waitForResultsWindow(*mainWindow);
  ASSERT_TRUE(resultsWindow) << describeShown();
  EXPECT_NE(property(x, *resultsWindow, "_NET_WM_NAME").find("Sonarix - Результаты поиска"),
            std::string::npos)
      << property(x, *resultsWindow, "_NET_WM_NAME");
  // The window is 600 x 600 outer, centred on the 1024 x 768 screen. The window
  // manager frames the window after it is mapped, and the program then sizes it
  // again by its frame: it is given a moment to settle.
  std::optional<Rect> outer;
  waitUntil(
      [&] {
        return (outer = x.outerFrame(*resultsWindow)) == Rect{212, 84, 600, 600};
      },
      kShort);
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (Rect{212, 84, 600, 600}));
  EXPECT_TRUE(waitUntil([&] { return !x.info(*mainWindow)->viewable; }, kShort))
      << "the main window stayed";
  const auto fetchers = fetchProcessesOf(sonarix_->pid());
  ASSERT_EQ(fetchers.size(), 1u) << "one fetch process runs the search";
  for (const std::string_view library : kLoadedBySearch)
    EXPECT_TRUE(maps(fetchers.front(), library)) << library << " not loaded by the fetch process";
  for (const std::string_view library : kNeverInTheTray)
    EXPECT_FALSE(maps(sonarix_->pid(), library)) << library << " loaded by the tray program";
  const auto browsers = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(browsers.size(), 1u) << "one browser process shows the page";
  EXPECT_TRUE(maps(browsers.front(), "libQt6WebEngineCore"));

  const auto resultFile = appDir_ / "temp.html";
  ASSERT_TRUE(std::filesystem::exists(resultFile));
  const std::string written = readFile(resultFile);
  EXPECT_EQ(written, cleaned) << printable(written);
  // The browser is given a moment to draw the page before the picture.
  std::this_thread::sleep_for(milliseconds(1500));
  x.screenshot(desktop_->artifactDir() / "results.png");

  EXPECT_EQ(server->requestCount(), 1u) << "one request per search";

  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(browsers.front())))
      << "the browser process outlived the program";
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(fetchers.front())))
      << "the fetch process outlived the program";
  EXPECT_FALSE(std::filesystem::exists(resultFile));
}

TEST_F(Search, TheQueryIsRememberedAcrossARestartAndCompletesAsTyped) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  server_->answer("/search.php", test::ScriptedAnswer::ok(resultPages().page));
  startProgram({}, LeakCheck::None);
  searchFor(trayIcon(), "«Ночь, улица»");
  ASSERT_TRUE(server_->waitForRequests(1, kStart));
  // The results window shows before "Выход": a menu opened while it is being
  // shown closes again as the window is brought to the front.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto shown = shownWindows();
        return shown.size() == 1 && desktop_->x().info(shown.front())->geometry.width != 307;
      },
      kStart))
      << describeShown();
  chooseFromMenu(trayIcon(), 4);
  ASSERT_TRUE(sonarix_->waitForExit(kStart)) << "still running after \"Выход\"";
  EXPECT_TRUE(std::filesystem::exists(home_ / ".config/Quillon/Sonarix.conf"));

  // Two characters bring back the rest of the query from the stored history,
  // whatever their letter case; what was typed stays as typed ("н", not "Н"),
  // and Enter searches for the whole text.
  startAgain(LeakCheck::None);
  const WindowId icon = trayIcon();
  auto& x = desktop_->x();
  x.click(icon, 5, 5, 1);
  ASSERT_TRUE(waitForOneShown()) << describeShown();
  x.type("«н");
  x.screenshot(desktop_->artifactDir() / "completed.png");
  x.key("Return");
  ASSERT_TRUE(server_->waitForRequests(2, kStart));
  const auto request = server_->requests().back();
  const std::string expected =
      "GET "
      "/search.php?searchtype=songname&searchwhat=mp3&words=+\xED\xEE\xF7\xFC++"
      "\xF3\xEB\xE8\xF6\xE0+ HTTP/1.0";
  EXPECT_EQ(request.line, expected) << printable(request.line);
}

// Lists the files under `folder` (and below) whose bytes hold `marker`.
std::vector<std::string> filesHolding(const std::filesystem::path& folder,
                                      const std::string& marker) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    if (readFile(it->path()).find(marker) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// Lists the files in /tmp that Chromium names for a download it has not placed yet.
std::vector<std::string> chromiumTemporaryFiles() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error))
    if (entry.path().filename().string().starts_with(".org.chromium.Chromium."))
      found.push_back(entry.path().string());
  return found;
}

// These pages would stop a browser in the tray program. The tray menu opens
// while each is shown, a download the page starts leaves no byte anywhere, a
// killed browser process is replaced by the next search, and "Выход" ends with
// code 0.
TEST_F(Search, HostilePagesNeitherBlockTheTrayNorWriteADownloadTheUserDidNotAccept) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const std::string marker = "unaccepted-download-" + std::to_string(::getpid()) + "-";
  std::string download;
  while (download.size() < 30 * 1024 * 1024) download += marker;
  server_->answer("/download.bin", test::ScriptedAnswer::content(
                                       "application/octet-stream", download,
                                       {"Content-Disposition: attachment; filename=\"song.mp3\""}));
  const auto tmpBefore = chromiumTemporaryFiles();
  const std::string site = "http://" + std::string(kSearchServerHost);
  std::string text;
  while (text.size() < 50 * 1024 * 1024) text += "Ночь, улица, фонарь, аптека. ";
  const struct {
    const char* name;
    std::string page;
  } pages[] = {
      {"a script that never ends",
       "<html><body>loop<script>while (true) {}</script></body></html>"},
      {"an alert loop",
       "<html><body>alerts<script>for (;;) alert('Sonarix');</script></body></html>"},
      {"a download the page starts",
       "<html><body><script>location.href = '" + site + "/download.bin';</script></body></html>"},
      {"50 MB of text", "<html><body><pre>" + text + "</pre></body></html>"},
      {"dialogs",
       "<html><body>dialogs<script>alert(1); confirm(2); prompt(3);</script></body></html>"},
  };

  startProgram({}, LeakCheck::None);
  const WindowId icon = trayIcon();
  std::size_t searches = 0;
  for (const auto& hostile : pages) {
    server_->answer("/search.php", test::ScriptedAnswer::ok(hostile.page));
    pauseForNextClick();
    const WindowId mainWindow = searchBesideResults(icon, "x");
    ++searches;
    ASSERT_TRUE(waitUntil([&] { return searchesReceived() == searches; }, kStart)) << hostile.name;
    ASSERT_TRUE(waitUntil([&] { return !desktop_->x().info(mainWindow)->viewable; }, kStart))
        << hostile.name << ": the main window stayed";
    ASSERT_TRUE(waitForResultsWindow(mainWindow)) << hostile.name;
    std::this_thread::sleep_for(milliseconds(500));
    // The tray menu opens (openMenu throws when it does not) and closes again.
    ASSERT_NO_THROW(openMenu(icon)) << hostile.name;
    desktop_->x().screenshot(desktop_->artifactDir() / (std::to_string(searches) + "-menu.png"));
    desktop_->x().key("Escape");
  }
  EXPECT_TRUE(server_->received("/download.bin")) << "the page's download was not even asked for";

  // When the browser process is killed, the next search shows its page all the same.
  const auto browsers = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(browsers.size(), 1u);
  ASSERT_EQ(::kill(browsers.front(), SIGKILL), 0);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const WindowId w : shownWindows())
          if (desktop_->x().name(w) == kResultsTitle) return false;
        return true;
      },
      kStart))
      << "the killed window stays";
  server_->answer("/search.php", test::ScriptedAnswer::ok(resultPages().page));
  pauseForNextClick();
  const WindowId mainWindow = searchFor(icon, "x");
  const auto results = waitForResultsWindow(mainWindow);
  ASSERT_TRUE(results) << "no page after the browser process was killed";
  EXPECT_TRUE(waitUntil([&] { return pageDrawn(desktop_->x().capture(*results)); }, kStart))
      << "the page is not drawn";
  desktop_->x().screenshot(desktop_->artifactDir() / "after-kill.png");
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(browsers.front())))
      << "a zombie stays";

  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(filesHolding(home_, marker), std::vector<std::string>{})
      << "a byte of the download is on disk";
  EXPECT_EQ(filesHolding(appDir_, marker), std::vector<std::string>{});
  EXPECT_EQ(chromiumTemporaryFiles(), tmpBefore);
}

// A results window that another program destroys outright (no window
// manager's close) cannot be shown again: its browser process ends, and the
// next search shows its page in a new one.
TEST_F(Search, AResultsWindowAnotherProgramDestroysComesBackAtTheNextSearch) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  server_->answer("/search.php", test::ScriptedAnswer::ok(resultPages().page));
  startProgram({}, LeakCheck::None);
  const WindowId icon = trayIcon();
  const auto results = waitForResultsWindow(searchFor(icon, "x"));
  ASSERT_TRUE(results) << describeShown();
  const auto browsers = browserProcessesOf(sonarix_->pid());
  ASSERT_EQ(browsers.size(), 1u);

  desktop_->x().destroy(*results);
  EXPECT_TRUE(waitUntil(
      [&] { return !std::filesystem::exists("/proc/" + std::to_string(browsers.front())); },
      kStart))
      << "the browser process stays with its window gone";

  pauseForNextClick();
  const auto again = waitForResultsWindow(searchFor(icon, "x"));
  ASSERT_TRUE(again) << "no page after the window was destroyed; " << describeShown();
  EXPECT_TRUE(waitUntil([&] { return pageDrawn(desktop_->x().capture(*again)); }, kStart))
      << "the page is not drawn";
  desktop_->x().screenshot(desktop_->artifactDir() / "after-destroy.png");

  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// A download after the user's own click asks with a save dialog first, and
// nothing of the file is fetched or written before the user accepts. Cancelled,
// it writes nothing at all; accepted, it writes the whole file in the Downloads
// folder under the server's name.
TEST_F(Search, AClickedDownloadAsksWhereFirstAndWritesNothingUnaccepted) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const std::string marker = "clicked-download-" + std::to_string(::getpid()) + "-";
  std::string song;
  while (song.size() < 4 * 1024 * 1024) song += marker;
  server_->answer("/song.mp3", test::ScriptedAnswer::content(
                                   "audio/mpeg", song,
                                   {"Content-Disposition: attachment; filename=\"kalinka.mp3\""}));
  server_->answer(
      "/search.php",
      test::ScriptedAnswer::ok(
          "<html><body style=\"margin:0\"><a href=\"http://" + std::string(kSearchServerHost) +
          "/song.mp3\" style=\"display:block;font-size:80px;height:300px\">MP3</a></body></html>"));
  startProgram({}, LeakCheck::None);
  // A desktop makes the Downloads folder.
  std::filesystem::create_directories(home_ / "Downloads");
  const WindowId icon = trayIcon();
  const WindowId mainWindow = searchFor(icon, "x");
  const auto results = waitForResultsWindow(mainWindow);
  ASSERT_TRUE(results);
  std::this_thread::sleep_for(milliseconds(1500));
  const auto songRequests = [&] {
    std::size_t count = 0;
    for (const auto& request : server_->requests())
      if (request.path() == "/song.mp3") ++count;
    return count;
  };
  const auto saveDialog = [&]() -> std::optional<WindowId> {
    for (const WindowId w : shownWindows())
      if (desktop_->x().name(w) == "Сохранить файл") return w;
    return std::nullopt;
  };
  const std::filesystem::path saved = home_ / "Downloads" / "kalinka.mp3";

  for (const bool accept : {false, true}) {
    desktop_->x().click(*results, 60, 60, 1);
    std::optional<WindowId> dialog;
    ASSERT_TRUE(waitUntil([&] { return (dialog = saveDialog()).has_value(); }, kStart))
        << "no save dialog after the click: " << describeShown();
    std::this_thread::sleep_for(milliseconds(500));
    desktop_->x().screenshot(desktop_->artifactDir() /
                             (accept ? "save-dialog-2.png" : "save-dialog.png"));
    EXPECT_EQ(filesHolding(home_, marker), std::vector<std::string>{})
        << "written before the user said where";
    const std::size_t before = songRequests();
    desktop_->x().activate(*dialog);
    desktop_->x().key(accept ? "Return" : "Escape");
    ASSERT_TRUE(waitUntil([&] { return !saveDialog(); }, kStart));
    if (!accept) {
      std::this_thread::sleep_for(milliseconds(1000));
      EXPECT_EQ(songRequests(), before) << "fetched although the user cancelled";
      EXPECT_EQ(filesHolding(home_, marker), std::vector<std::string>{})
          << "a cancelled download left a file";
      pauseForNextClick();
      continue;
    }
    EXPECT_TRUE(waitUntil(
        [&] {
          return std::filesystem::exists(saved) && std::filesystem::file_size(saved) == song.size();
        },
        kStart))
        << "not saved where the dialog said";
  }
  EXPECT_EQ(readFile(saved), song);
  EXPECT_EQ(filesHolding(home_ / ".cache", marker), std::vector<std::string>{})
      << "a partial file stays in the cache";
  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// This measures the tray menu's opening time (from the right click, sent by
// xdotool, to the menu's map, by the X server's events) while each hostile page
// is shown. It is a measurement, not a check: bench/round-trip runs it.
TEST_F(Search, DISABLED_TrayMenuOpeningTimeWhileHostilePagesAreShown) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  std::string download(100 * 1024 * 1024, 'x');
  server_->answer("/download.bin", test::ScriptedAnswer::content(
                                       "application/octet-stream", download,
                                       {"Content-Disposition: attachment; filename=\"song.mp3\""}));
  const std::string site = "http://" + std::string(kSearchServerHost);
  std::string text;
  while (text.size() < 50 * 1024 * 1024) text += "Ночь, улица, фонарь, аптека. ";
  const struct {
    const char* name;
    std::string page;
  } pages[] = {
      {"a plain page", "<html><body><h1>Results</h1></body></html>"},
      {"while (true) {}",
       "<html><body>loop<script>onload = () => setTimeout(() => { while (true) {} }, "
       "10);</script></body></html>"},
      {"an alert loop",
       "<html><body>alerts<script>for (;;) alert('Sonarix');</script></body></html>"},
      {"a download the page starts",
       "<html><body><script>location.href = '" + site + "/download.bin';</script></body></html>"},
      {"50 MB of text", "<html><body><pre>" + text + "</pre></body></html>"},
  };
  startProgram({}, LeakCheck::None);
  const WindowId icon = trayIcon();
  MapEvents maps(desktop_->display());
  std::size_t searches = 0;
  for (const auto& hostile : pages) {
    server_->answer("/search.php", test::ScriptedAnswer::ok(hostile.page));
    pauseForNextClick();
    const WindowId mainWindow = searchBesideResults(icon, "x");
    ++searches;
    ASSERT_TRUE(waitUntil([&] { return searchesReceived() == searches; }, kStart)) << hostile.name;
    ASSERT_TRUE(waitUntil([&] { return !desktop_->x().info(mainWindow)->viewable; }, kStart))
        << hostile.name;
    ASSERT_TRUE(waitForResultsWindow(mainWindow)) << hostile.name;
    std::this_thread::sleep_for(milliseconds(1500));
    std::vector<double> times;
    for (int attempt = 0; attempt < 5; ++attempt) {
      maps.clear();
      // The time is taken before xdotool starts: an upper bound of the opening time.
      const auto click = std::chrono::steady_clock::now();
      desktop_->x().click(icon, 5, 5, 3);
      const auto menu = maps.next(kShort);
      ASSERT_TRUE(menu) << hostile.name << ": no menu";
      times.push_back(std::chrono::duration<double, std::milli>(menu->at - click).count());
      desktop_->x().key("Escape");
      std::this_thread::sleep_for(milliseconds(300));
    }
    std::sort(times.begin(), times.end());
    std::cout << "tray menu opening time with " << hostile.name << " shown: median "
              << times[times.size() / 2] << " ms, greatest " << times.back() << " ms\n";
  }
  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
