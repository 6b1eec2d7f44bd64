// The tray watcher on a real X server and a real session bus of the test's
// own: an XEmbed tray played by a second X connection that takes the tray
// selection, and a StatusNotifierWatcher played by an object on a second bus
// connection, in a thread of its own (the watcher asks it while it waits).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TrayWatcher.h"
#include "support/XvfbSession.h"

namespace sonarix {
namespace {

constexpr int kWaitMs = 5000;
// Long enough for a signal that should not come to have come.
constexpr int kQuietMs = 300;

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

std::string busAddress;

/// A StatusNotifierWatcher as a panel's or KDE's: its one property, and the
/// signals for hosts that come and go.
class FakeWatcher final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  bool hostRegistered() const { return hosts_ > 0; }

 public Q_SLOTS:
  void setHosts(int hosts) {
    const int before = hosts_;
    hosts_ = hosts;
    if (hosts > before) Q_EMIT StatusNotifierHostRegistered();
    if (hosts < before) Q_EMIT StatusNotifierHostUnregistered();
  }

 Q_SIGNALS:
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  int hosts_ = 0;
};

/// The fake watcher on a connection and in a thread of its own, its name
/// taken and given up as a panel's watcher does when the panel starts and ends.
class WatcherOnTheBus final {
 public:
  WatcherOnTheBus() {
    thread_.start();
    watcher_->moveToThread(&thread_);
    run([this] {
      QDBusConnection bus =
          QDBusConnection::connectToBus(QString::fromStdString(busAddress), kName);
      bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                         QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals);
    });
  }
  ~WatcherOnTheBus() {
    run([] {
      QDBusConnection bus(kName);
      bus.unregisterService(kWatcherService);
      bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    });
    // Deleted in its thread as it ends: QtDBus relays only the signals of
    // its thread, destroyed() too.
    watcher_->deleteLater();
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(kName);
  }
  WatcherOnTheBus(const WatcherOnTheBus&) = delete;
  WatcherOnTheBus& operator=(const WatcherOnTheBus&) = delete;

  void setHosts(int hosts) {
    run([this, hosts] { watcher_->setHosts(hosts); });
  }
  void takeName() {
    run([] { ASSERT_TRUE(QDBusConnection(kName).registerService(kWatcherService)); });
  }
  void leave() {
    run([] { QDBusConnection(kName).unregisterService(kWatcherService); });
  }

 private:
  static inline const QString kName = QStringLiteral("fake-watcher");

  template <class F>
  void run(F&& step) {
    QMetaObject::invokeMethod(watcher_, std::forward<F>(step), Qt::BlockingQueuedConnection);
  }

  QThread thread_;
  FakeWatcher* watcher_ = new FakeWatcher;
};

/// An XEmbed tray manager: a window of a connection of its own that takes
/// the tray selection and announces itself to the root window's clients.
class XEmbedTray final {
 public:
  XEmbedTray() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    selection_ = atom("_NET_SYSTEM_TRAY_S0");
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = root_;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection_;
    manager.data.data32[2] = window_;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    xcb_flush(connection_);
  }
  ~XEmbedTray() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  XEmbedTray(const XEmbedTray&) = delete;
  XEmbedTray& operator=(const XEmbedTray&) = delete;

  void destroyWindow() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
  }
  void release() {
    xcb_set_selection_owner(connection_, XCB_WINDOW_NONE, selection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }
  /// As a tray killed ends: its connection goes, its window with it.
  void disconnect() {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
};

class TrayWatcherX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    watcher_ = std::make_unique<TrayWatcher>();
    appeared_.emplace(watcher_.get(), &TrayWatcher::appeared);
    vanished_.emplace(watcher_.get(), &TrayWatcher::vanished);
  }

  // Waits for one more of `spy`'s signals than `count`.
  static bool cameAgain(QSignalSpy& spy, qsizetype count) {
    return spy.count() > count || spy.wait(kWaitMs);
  }
  // True when no signal of `spy` comes for a while.
  static bool staysQuiet(QSignalSpy& spy) {
    const qsizetype count = spy.count();
    QTest::qWait(kQuietMs);
    return spy.count() == count;
  }

  std::unique_ptr<TrayWatcher> watcher_;
  std::optional<QSignalSpy> appeared_;
  std::optional<QSignalSpy> vanished_;
};

// However an XEmbed tray ends (its window destroyed, the selection given up,
// its connection gone), the watcher tells; a tray that comes back is told of again.
TEST_F(TrayWatcherX11Test, AnXEmbedTrayThatEndsIsToldOfHoweverItEnds) {
  EXPECT_FALSE(watcher_->isTrayPresent());
  const struct {
    const char* how;
    void (*end)(XEmbedTray&);
  } endings[] = {{"window destroyed", [](XEmbedTray& tray) { tray.destroyWindow(); }},
                 {"selection given up", [](XEmbedTray& tray) { tray.release(); }},
                 {"connection closed", [](XEmbedTray& tray) { tray.disconnect(); }}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    const qsizetype came = appeared_->count();
    XEmbedTray tray;
    ASSERT_TRUE(cameAgain(*appeared_, came));
    ASSERT_TRUE(watcher_->isTrayPresent());
    const qsizetype gone = vanished_->count();
    ending.end(tray);
    ASSERT_TRUE(cameAgain(*vanished_, gone));
    EXPECT_FALSE(watcher_->isTrayPresent());
    EXPECT_EQ(vanished_->count(), gone + 1);
  }
  EXPECT_EQ(appeared_->count(), 3);
}

// A panel's watcher: its host registered is the tray appearing, the watcher
// leaving the bus (the panel ended) the tray gone.
TEST_F(TrayWatcherX11Test, AStatusNotifierWatcherThatLeavesTakesTheTrayAlong) {
  WatcherOnTheBus bus;
  bus.takeName();
  EXPECT_TRUE(staysQuiet(*appeared_)) << "a watcher without a host is no tray";
  bus.setHosts(1);
  ASSERT_TRUE(cameAgain(*appeared_, 0));
  EXPECT_TRUE(watcher_->isTrayPresent());
  bus.leave();
  ASSERT_TRUE(cameAgain(*vanished_, 0));
  EXPECT_FALSE(watcher_->isTrayPresent());

  // The panel restarted: the watcher is back, its host with it.
  bus.takeName();
  ASSERT_TRUE(cameAgain(*appeared_, 1));
  EXPECT_TRUE(watcher_->isTrayPresent());
}

// A watcher of its own (KDE's) outlives its hosts: the tray is gone only with the last.
TEST_F(TrayWatcherX11Test, AHostThatGoesLeavesTheTrayWhileAnotherIsThere) {
  WatcherOnTheBus bus;
  bus.takeName();
  bus.setHosts(2);
  ASSERT_TRUE(cameAgain(*appeared_, 0));
  bus.setHosts(1);
  EXPECT_TRUE(staysQuiet(*vanished_));
  EXPECT_TRUE(watcher_->isTrayPresent());
  bus.setHosts(0);
  ASSERT_TRUE(cameAgain(*vanished_, 0));
  EXPECT_FALSE(watcher_->isTrayPresent());
}

// Qt shows every tray icon of the process through the kind there was when the
// first was made: from then on the other kind neither brings a tray nor keeps one.
TEST_F(TrayWatcherX11Test, OnlyTheKindOfTheFirstTrayCounts) {
  std::optional<XEmbedTray> tray;
  tray.emplace();
  ASSERT_TRUE(cameAgain(*appeared_, 0));
  WatcherOnTheBus bus;
  bus.takeName();
  bus.setHosts(1);
  tray->destroyWindow();
  ASSERT_TRUE(cameAgain(*vanished_, 0)) << "a StatusNotifierItem host cannot show an XEmbed icon";
  EXPECT_FALSE(watcher_->isTrayPresent());
  bus.leave();
  bus.takeName();
  EXPECT_TRUE(staysQuiet(*appeared_));
  tray.emplace();
  ASSERT_TRUE(cameAgain(*appeared_, 1));
}

}  // namespace
}  // namespace sonarix

namespace {

// A session bus of the test's own, which starts no service; its address is
// printed once it listens.
pid_t startBus(std::string& address) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("dbus-daemon", "dbus-daemon", "--config-file=" SONARIX_TEST_SESSION_BUS_CONFIG,
           "--nofork", "--nopidfile", "--print-address=1", "--address=unix:tmpdir=/tmp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buffer[512];
  const ssize_t got = read(out[0], buffer, sizeof buffer - 1);
  close(out[0]);
  if (got <= 0) return -1;
  address.assign(buffer, std::size_t(got));
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  return pid;
}

}  // namespace

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<sonarix::test::XvfbSession> session;
  try {
    session.emplace(640, 480, sonarix::test::XvfbSession::WindowManager::kNone);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X display for the test: %s\n", error.what());
    return 1;
  }
  const pid_t bus = startBus(sonarix::busAddress);
  if (bus < 0) {
    std::fprintf(stderr, "no session bus for the test\n");
    return 1;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", sonarix::busAddress.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);
  return status;
}

#include "TrayWatcherX11Test.moc"
