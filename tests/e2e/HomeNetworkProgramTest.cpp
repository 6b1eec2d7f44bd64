// These tests run the real program on the computers of a home network of the
// test's own. "music" shares its search service over its music folder, with
// an access key, and announces it through Avahi; "laptop" finds it in the
// network options and searches it; "kitchen" is set to it by its settings
// file, with a wrong key, none and the right one; "outside", whose address
// lies beyond the home's ranges, is refused. Each client has its own desktop,
// home and Avahi.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestLibrary.h"
#include "Windows1251.h"
#include "e2e/SearchSession.h"
#include "e2e/harness/Clipboard.h"
#include "e2e/harness/SearchService.h"
#include "e2e/harness/TempDir.h"
#include "support/RawHttp.h"
#include "support/homenet/HomeNetwork.h"
#include "support/homenet/HostProcess.h"

namespace sonarix::e2e {
namespace {

using homenet::Host;

constexpr int kPort = 8053;
const std::string kMusicAddress = "192.168.77.10";
const std::string kLaptopAddress = "192.168.77.21";
const std::string kKitchenAddress = "192.168.77.22";
const std::string kOutsideAddress = "203.0.113.5";
const std::string kKey = "6f1d0c9a8b7e5d4c3b2a19f8e7d6c5b4a3928170f6e5d4c3b2a1908f7e6d5c4b";
// The address the laptop's network options take from the service announced.
const std::string kAnnouncedAddress = "music.local:8053";

const std::string kKeyRefusedMessage = "Сервер поиска не принял ключ доступа!";
const std::string kFailureMessage = "Не удалось получить данные с сервера, повторите попытку!";

// Places the network options' controls by the dialog's fixed layout (client pixels).
constexpr MainControl kAddressBox{150, 116};
constexpr MainControl kKeyBox{150, 143};
constexpr MainControl kFirstServiceListed{60, 187};
constexpr MainControl kCloseButton{303, 274};
// The list of services found, inside its frame.
constexpr Rect kServiceList{22, 180, 302, 61};

bool containsText(const std::string& bytes, const std::string& utf8) {
  return bytes.find(encodeWindows1251(utf8)) != std::string::npos;
}

// Counts the pixels of a picture, within the rectangle, dark enough to be letters.
long darkPixels(const Image& picture, const Rect& area) {
  long dark = 0;
  for (int y = area.top; y < area.top + area.height && y < picture.height(); ++y)
    for (int x = area.left; x < area.left + area.width && x < picture.width(); ++x) {
      const auto p = picture.at(x, y);
      if (p.r < 60 && p.g < 60 && p.b < 60) ++dark;
    }
  return dark;
}

// Tells whether a picture of the results window shows the browser's player of an audio file:
// a black ground with the light bar of its controls.
bool playerDrawn(const Image& picture) {
  long black = 0, light = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const auto p = picture.at(x, y);
      if (p.r < 20 && p.g < 20 && p.b < 20) ++black;
      if (p.r > 200 && p.g > 200 && p.b > 200) ++light;
    }
  const long area = long(picture.width()) * picture.height();
  return black > area * 3 / 4 && light > area / 100;
}

// Holds the home network and the music computer's service for every test of the suite.
struct HomeNetworkWorld {
  TempDir scratch;
  std::unique_ptr<homenet::HomeNetwork> network;
  Host* music = nullptr;
  Host* laptop = nullptr;
  Host* kitchen = nullptr;
  Host* outside = nullptr;
  std::unique_ptr<SearchService> service;

  HomeNetworkWorld() {
    network = std::make_unique<homenet::HomeNetwork>(scratch.subdir("network"));
    music = &network->addHost("music", {kMusicAddress + "/24"});
    laptop = &network->addHost("laptop", {kLaptopAddress + "/24"});
    kitchen = &network->addHost("kitchen", {kKitchenAddress + "/24"});
    // The outsider is on the same wire, with an address of another network: each side
    // reaches the other's network on the link.
    outside = &network->addHost("outside", {kOutsideAddress + "/24"});
    route(*outside, "192.168.77.0/24");
    route(*music, "203.0.113.0/24");
    for (Host* host : {music, laptop, kitchen}) host->startAvahi();
    startService();
  }

  static void route(const Host& host, const std::string& network) {
    const auto [status, output] =
        homenet::runProgram({{"ip", "route", "add", network, "dev", "eth0"}, {}, {}, {}, &host});
    if (status != 0) throw std::runtime_error("no route to " + network + ": " + output);
  }

  // The service serves the music computer's user's folders: one song with its audio file
  // in ~/Music and its chord sheet in ~/Songbooks.
  void startService() {
    const std::filesystem::path home = scratch.subdir("music-home");
    testing::makeAudioFile(home / "Music" / "Калинка.mp3",
                           {"Калинка", "Хор имени Пятницкого", "Русские песни", ""}, 2.0);
    testing::writeText(home / "Songbooks" / "songs.cho",
                       "{title: Калинка}\n{artist: Хор имени Пятницкого}\n{key: Am}\n"
                       "[Am]Калинка, калинка, [E]калинка моя!\n");
    testing::writeText(home / ".config" / "sonarix-server" / "sonarix-server.conf",
                       "key = " + kKey + "\n");
    const auto logDir = artifactRoot() / "HomeNetworkProgram";
    std::filesystem::create_directories(logDir);
    ChildProcess::Options options;
    options.argv = {serverPath().string(), "--listen", kMusicAddress + ":" + std::to_string(kPort)};
    options.environment.set("HOME", home.string())
        .set("XDG_CONFIG_HOME", (home / ".config").string())
        .set("XDG_CACHE_HOME", (home / ".cache").string())
        .unset("XDG_RUNTIME_DIR")
        .unset("XDG_MUSIC_DIR")
        .unset("DBUS_SYSTEM_BUS_ADDRESS");
    options.logPath = (logDir / "sonarix-server.log").string();
    options.host = music;
    service = std::make_unique<SearchService>(std::move(options), kPort);
    constexpr auto kReady = std::chrono::seconds(20);
    if (!service->waitForLog("library scanned in", kReady) ||
        !service->waitForLog("announced on the network as «Sonarix на music»", kReady))
      throw std::runtime_error("the service on music did not scan or announce:\n" + service->log());
  }
};

class HomeNetworkProgram : public SearchSessionTest {
 protected:
  static void SetUpTestSuite() {
    if (!homenet::HomeNetwork::available()) return;
    try {
      world_ = std::make_unique<HomeNetworkWorld>();
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }
  static void TearDownTestSuite() { world_.reset(); }

  void SetUp() override {
    if (!homenet::HomeNetwork::available())
      GTEST_SKIP() << "a home network of the test's own needs root and a system that allows "
                      "network, mount and host name namespaces";
    ASSERT_TRUE(world_) << "the home network did not come up: " << failure_;
  }

  // Prepares the desktop and the program's folders for a run on the host, with the
  // [Server] section of the settings file given (none: the defaults).
  void prepareClient(const Host& host, const std::string& server = {}) {
    host_ = &host;
    if (!desktop_) prepareDesktop();
    writeServerSettings(server);
    requestsBefore_ = world_->service->loggedRequests().size();
  }

  void writeServerSettings(const std::string& server) const {
    std::filesystem::create_directories(configFile().parent_path());
    std::ofstream(configFile(), std::ios::binary) << (server.empty() ? "" : "[Server]\n" + server);
  }

  // Lists the requests the service logged since the client was prepared, from the address.
  std::vector<LoggedRequest> requestsFrom(const std::string& peer) const {
    std::vector<LoggedRequest> found;
    const auto all = world_->service->loggedRequests();
    for (std::size_t i = requestsBefore_; i < all.size(); ++i)
      if (all[i].peer == peer) found.push_back(all[i]);
    return found;
  }

  // Types the query into the main window, shown from the tray icon, and presses Enter.
  void searchFor(WindowId icon, const std::string& query) {
    showMainWindow(icon);
    clickOn(kQueryBox);
    desktop_->x().type(query);
    desktop_->x().key("Return");
  }

  // Waits for the program's message box over the main window, pictures it and closes it;
  // returns what the program's log says it told, or nothing when no box came.
  std::optional<std::string> takeMessage(const std::string& picture) {
    std::optional<WindowId> box;
    waitUntil(
        [&] {
          for (const WindowId w : shownWindows())
            if (w != mainWindow_ && desktop_->x().name(w) == "Sonarix") box = w;
          return box.has_value();
        },
        kStart);
    if (!box) return std::nullopt;
    auto& x = desktop_->x();
    x.screenshot(desktop_->artifactDir() / picture, *box);
    x.activate(*box);
    x.key("Return");
    waitUntil([&] { return !x.info(*box) || !x.info(*box)->viewable; }, kShort);
    const std::string told = "sonarix.search: the search ended with the message \"";
    for (const std::string& line : readLines(desktop_->artifactDir() / (logName_ + ".log")))
      if (const auto at = line.find(told); at != std::string::npos) {
        const std::string rest = line.substr(at + told.size());
        return rest.substr(0, rest.find('"'));
      }
    return "";
  }

  // Starts the program on the client host, its output in logName.log; every run here may
  // show a page, so none checks for leaks at exit.
  WindowId launchProgram(const std::string& logName) {
    logName_ = logName;
    return launch(logName, LeakCheck::None);
  }

  // Copies the text of the line edit at the control, selected whole.
  std::optional<std::string> copiedFrom(WindowId window, const MainControl& control) {
    auto& x = desktop_->x();
    x.click(window, control.x, control.y, 1);
    x.key("ctrl+a");
    x.key("ctrl+c");
    std::optional<std::string> text;
    waitUntil(
        [&] {
          text = clipboardText(desktop_->display(), kShort);
          return text.has_value();
        },
        kShort);
    return text;
  }

  // Waits for the results window, the page in the result file holding the song, and its
  // picture drawn; returns the window.
  std::optional<WindowId> waitForThePage(const std::string& picture) {
    std::optional<WindowId> results;
    if (!waitUntil([&] { return (results = shownResultsWindow()).has_value(); }, kStart)) {
      ADD_FAILURE() << "no results window: " << describeShown();
      return std::nullopt;
    }
    const std::string page = readBytes(resultFile());
    EXPECT_TRUE(containsText(page, "Калинка")) << decodeWindows1251(page);
    EXPECT_TRUE(containsText(page, "Хор имени Пятницкого")) << decodeWindows1251(page);
    EXPECT_FALSE(containsText(page, "показаны песни из примера")) << "the music folder's song";
    bool drawn = false;
    waitUntil(
        [&] {
          try {
            drawn = pageDrawn(desktop_->x().capture(*results));
          } catch (const std::runtime_error&) {
            drawn = false;
          }
          return drawn;
        },
        kStart, milliseconds(200));
    EXPECT_TRUE(drawn) << "the page was not drawn";
    desktop_->x().screenshot(desktop_->artifactDir() / picture, *results);
    return results;
  }

  static inline std::unique_ptr<HomeNetworkWorld> world_;
  static inline std::string failure_;
  std::size_t requestsBefore_ = 0;
  std::string logName_;
};

TEST_F(HomeNetworkProgram, TheLaptopFindsTheServiceSearchesItWithTheKeyAndPlaysItsAudio) {
  prepareClient(*world_->laptop);
  const WindowId icon = launchProgram("sonarix");
  auto& x = desktop_->x();

  // The network options list the service announced once Avahi has found it, in black
  // letters (the line that says nothing is found is greyed).
  chooseFromMenu(icon, 2);
  const auto dialog = waitForOneShown(kStart);
  ASSERT_TRUE(dialog) << describeShown();
  long letters = 0;
  waitUntil(
      [&] {
        letters = darkPixels(x.capture(*dialog), kServiceList);
        return letters > 50;
      },
      kStart, milliseconds(200));
  x.screenshot(desktop_->artifactDir() / "network-options-found.png", *dialog);
  ASSERT_GT(letters, 50) << "the list of services found stays empty";

  // Choosing it fills its address in; the key is typed, and "Закрыть" takes both.
  x.click(*dialog, kFirstServiceListed.x, kFirstServiceListed.y, 1);
  EXPECT_EQ(copiedFrom(*dialog, kAddressBox), kAnnouncedAddress);
  x.click(*dialog, kKeyBox.x, kKeyBox.y, 1);
  x.type(kKey);
  x.screenshot(desktop_->artifactDir() / "network-options-chosen.png", *dialog);
  x.click(*dialog, kCloseButton.x, kCloseButton.y, 1);
  ASSERT_TRUE(waitForNoneShown()) << describeShown();

  // The search goes to the service, which answers the laptop with the page of its music.
  searchFor(icon, "Калинка");
  const auto results = waitForThePage("results.png");
  ASSERT_TRUE(results);
  const auto searches = requestsFrom(kLaptopAddress);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(decodeWindows1251(searches[0].target),
            "/search.php?searchtype=songname&searchwhat=mp3&words=Калинка");
  EXPECT_EQ(searches[0].status, 200);

  // The song's link is the page's first: the browser plays its audio from the service,
  // which gives it only with the key.
  x.activate(*results);
  x.key("Tab");
  x.key("Return");
  std::vector<LoggedRequest> audio;
  waitUntil(
      [&] {
        audio.clear();
        for (const LoggedRequest& request : requestsFrom(kLaptopAddress))
          if (request.target.starts_with("/audio/") && request.bytes > 0 &&
              (request.status == 200 || request.status == 206))
            audio.push_back(request);
        return !audio.empty();
      },
      kStart, milliseconds(200));
  ASSERT_FALSE(audio.empty()) << world_->service->log();
  // The browser's own player takes the page's place.
  EXPECT_TRUE(waitUntil(
      [&] {
        try {
          return playerDrawn(x.capture(*results));
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      kStart, milliseconds(200)))
      << "no player in the results window";
  x.screenshot(desktop_->artifactDir() / "audio.png", *results);
  for (const LoggedRequest& request : requestsFrom(kLaptopAddress))
    EXPECT_NE(request.status, 401) << request.target << " was asked without the key";

  // The address and the key chosen are kept.
  exitFromTheMenu(icon);
  const std::string settings = readBytes(configFile());
  EXPECT_NE(settings.find("Address=" + kAnnouncedAddress), std::string::npos) << settings;
  EXPECT_NE(settings.find("Key=" + kKey), std::string::npos) << settings;
}

TEST_F(HomeNetworkProgram, TheKitchenIsRefusedWithAWrongKeyOrNoneAndServedWithTheRightOne) {
  const struct {
    const char* name;
    std::string server;
    std::optional<std::string> message;  // None: the page comes.
  } cases[] = {
      {"wrong-key", "Address=" + kMusicAddress + ":8053\nKey=" + kKey.substr(1) + "0\n",
       kKeyRefusedMessage},
      {"no-key", "Address=" + kMusicAddress + ":8053\n", kKeyRefusedMessage},
      {"right-key", "Address=" + kMusicAddress + ":8053\nKey=" + kKey + "\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepareClient(*world_->kitchen, c.server);
    const WindowId icon = launchProgram(std::string("sonarix-") + c.name);
    searchFor(icon, "Калинка");
    if (c.message) {
      const auto text = takeMessage(std::string(c.name) + ".png");
      ASSERT_TRUE(text) << "no message box after the search: " << describeShown();
      EXPECT_EQ(*text, *c.message);
      EXPECT_FALSE(shownResultsWindow());
      const auto refused = requestsFrom(kKitchenAddress);
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].status, 401);
    } else {
      ASSERT_TRUE(waitForThePage(std::string(c.name) + ".png"));
      const auto served = requestsFrom(kKitchenAddress);
      ASSERT_EQ(served.size(), 1u);
      EXPECT_EQ(served[0].status, 200);
    }
    exitFromTheMenu(icon);
  }
}

TEST_F(HomeNetworkProgram, AComputerOutsideTheHomeRangesIsRefused) {
  // The service answers the outsider's request, key and all, with 403 only.
  const int fd = world_->outside->connect(kMusicAddress, kPort);
  ASSERT_GE(fd, 0) << "the outsider cannot reach the music computer";
  const testing::RawResponse raw = testing::rawExchangeOn(
      fd, "GET / HTTP/1.1\r\nHost: " + kMusicAddress + ":8053\r\nAuthorization: Bearer " + kKey +
              "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.status, 403);
  EXPECT_TRUE(containsText(raw.body, "Сервер поиска Sonarix отвечает только")) << raw.body;

  // The program there, set to the service with the key, says the search failed.
  prepareClient(*world_->outside, "Address=" + kMusicAddress + ":8053\nKey=" + kKey + "\n");
  const WindowId icon = launchProgram("sonarix");
  searchFor(icon, "Калинка");
  const auto text = takeMessage("refused.png");
  ASSERT_TRUE(text) << "no message box after the search: " << describeShown();
  EXPECT_EQ(*text, kFailureMessage);
  const auto refused = requestsFrom(kOutsideAddress);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 403);
  exitFromTheMenu(icon);
}

}  // namespace
}  // namespace sonarix::e2e
