// The search services on the home network, found through a real Avahi daemon
// on a network, a system bus and a /run of the test's own (avahiHome.sh).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "HttpClient.h"
#include "OptionsDialog.h"
#include "ServiceBrowser.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;

constexpr int kWaitMs = 15000;
/// How long nothing must be told where nothing is to be.
constexpr int kQuietMs = 2000;

/// The host name the daemon announces its services at.
QString homeHost() {
  return qEnvironmentVariable("SONARIX_HOME_HOST") + u".local"_s;
}

/// A service announced by avahi-publish while it lives; one made before its
/// daemon is up waits for it (--no-fail) rather than giving up at once.
class Announcement final {
 public:
  Announcement(const QString& name, int port) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(u"avahi-publish"_s,
                   {u"-f"_s, u"-s"_s, name, QString::fromLatin1(ServiceBrowser::kServiceType),
                    QString::number(port), u"path=/search.php"_s});
    EXPECT_TRUE(process_.waitForStarted()) << name.toStdString();
  }
  ~Announcement() { withdraw(); }
  void withdraw() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    process_.waitForFinished();
  }

 private:
  QProcess process_;
};

/// What a browser told, in order.
struct Told {
  QString what;  // "found" or "lost"
  QString name;
  QString address;
  bool operator==(const Told&) const = default;
};

void PrintTo(const Told& told, std::ostream* os) {
  *os << told.what.toStdString() << ' ' << told.name.toStdString() << ' '
      << told.address.toStdString();
}

class Listener {
 public:
  explicit Listener(ServiceFinder& finder) {
    QObject::connect(&finder, &ServiceFinder::found, &context_,
                     [this](const QString& name, const QString& address) {
                       told.push_back({u"found"_s, name, address});
                     });
    QObject::connect(&finder, &ServiceFinder::lost, &context_, [this](const QString& name) {
      told.push_back({u"lost"_s, name, {}});
    });
  }
  /// Waits until count things have been told, for ms at most.
  bool waitFor(std::size_t count, int ms = kWaitMs) {
    return QTest::qWaitFor([&] { return told.size() >= count; }, ms);
  }

  std::vector<Told> told;

 private:
  QObject context_;
};

TEST(WithDaemon, AnnouncedServiceIsFoundAtItsHostNameAndLostWhenItGoes) {
  ServiceBrowser browser;
  Listener listener(browser);
  browser.start();
  ASSERT_TRUE(browser.isStarted());
  Announcement kitchen(u"Sonarix на кухне"_s, 8053);
  ASSERT_TRUE(listener.waitFor(1));
  EXPECT_EQ(listener.told[0], (Told{u"found"_s, u"Sonarix на кухне"_s, homeHost() + u":8053"_s}));

  kitchen.withdraw();
  ASSERT_TRUE(listener.waitFor(2));
  EXPECT_EQ(listener.told[1], (Told{u"lost"_s, u"Sonarix на кухне"_s, {}}));
  EXPECT_EQ(listener.told.size(), 2u);
}

TEST(WithDaemon, NamesOfAnyCharactersComeAsAnnounced) {
  const QString names[] = {
      u"Sonarix \"кухня\" <b>&amp;</b>"_s,
      u"a.b\\c.d"_s,
      u"100% Ёлка 🎵"_s,
      u"  spaced  "_s,
      u"tab\there"_s,
  };
  ServiceBrowser browser;
  Listener listener(browser);
  browser.start();
  std::vector<std::unique_ptr<Announcement>> announced;
  int port = 9000;
  for (const QString& name : names)
    announced.push_back(std::make_unique<Announcement>(name, ++port));
  ASSERT_TRUE(listener.waitFor(std::size(names)));
  for (const QString& name : names) {
    const auto told = std::find_if(listener.told.begin(), listener.told.end(),
                                   [&](const Told& t) { return t.name == name; });
    ASSERT_NE(told, listener.told.end()) << name.toStdString();
    EXPECT_EQ(told->what, u"found"_s);
    EXPECT_TRUE(told->address.startsWith(homeHost() + u':')) << told->address.toStdString();
  }
}

TEST(WithDaemon, StoppedItTellsNothingAndStartedAgainItFindsWhatIsThere) {
  Announcement kitchen(u"Sonarix на кухне"_s, 8053);
  ServiceBrowser browser;
  Listener listener(browser);
  browser.start();
  ASSERT_TRUE(listener.waitFor(1));
  browser.stop();
  EXPECT_FALSE(browser.isStarted());
  kitchen.withdraw();
  Announcement dacha(u"Sonarix на даче"_s, 8054);
  EXPECT_FALSE(listener.waitFor(2, kQuietMs)) << "nothing while stopped";
  browser.start();
  ASSERT_TRUE(listener.waitFor(2));
  EXPECT_EQ(listener.told[1], (Told{u"found"_s, u"Sonarix на даче"_s, homeHost() + u":8054"_s}));
}

TEST(WithDaemon, TheDialogListsWhatIsFoundWhileItIsShown) {
  HttpClient http{QString()};
  ServiceBrowser browser;
  OptionsDialog dialog(http, {}, {}, &browser);
  auto* list = dialog.findChild<QListWidget*>(u"serviceList"_s);
  ASSERT_NE(list, nullptr);
  Announcement kitchen(u"Sonarix на кухне"_s, 8053);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return list->count() == 1 && list->item(0)->text() == u"Sonarix на кухне"_s; },
      kWaitMs));
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->item(0)->toolTip(), homeHost() + u":8053"_s);
  kitchen.withdraw();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isEnabled(); }, kWaitMs));
  EXPECT_EQ(list->item(0)->text(), OptionsDialog::kNothingFoundText);
  dialog.hide();
  EXPECT_FALSE(browser.isStarted()) << "no browsing while hidden";
}

// Last: the daemon does not come back.
TEST(WithDaemon, ServicesGoWithTheDaemon) {
  Announcement kitchen(u"Sonarix на кухне"_s, 8053);
  ServiceBrowser browser;
  Listener listener(browser);
  browser.start();
  ASSERT_TRUE(listener.waitFor(1));
  ASSERT_FALSE(qEnvironmentVariable("SONARIX_AVAHI_PID").isEmpty());
  ASSERT_EQ(QProcess::execute(u"kill"_s, {qEnvironmentVariable("SONARIX_AVAHI_PID")}), 0);
  ASSERT_TRUE(listener.waitFor(2));
  EXPECT_EQ(listener.told[1], (Told{u"lost"_s, u"Sonarix на кухне"_s, {}}));
}

// Without a daemon, or without a system bus at all, nothing is found and the
// dialog says so; a daemon that starts while the dialog is shown is browsed.
TEST(WithoutDaemon, TheDialogSaysNothingIsFound) {
  HttpClient http{QString()};
  ServiceBrowser browser;
  OptionsDialog dialog(http, {}, {}, &browser);
  Listener listener(browser);
  auto* list = dialog.findChild<QListWidget*>(u"serviceList"_s);
  ASSERT_NE(list, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(listener.waitFor(1, kQuietMs)) << "nothing found";
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), u"Ничего не найдено"_s);
  EXPECT_FALSE(list->isEnabled());

  const QString conf = qEnvironmentVariable("SONARIX_AVAHI_CONF");
  if (conf.isEmpty()) return;  // no system bus: no daemon can come
  QProcess daemon;
  daemon.setProcessChannelMode(QProcess::ForwardedChannels);
  daemon.start(u"avahi-daemon"_s,
               {u"--no-drop-root"_s, u"--no-chroot"_s, u"--no-rlimits"_s, u"-f"_s, conf});
  ASSERT_TRUE(daemon.waitForStarted());
  Announcement kitchen(u"Sonarix на кухне"_s, 8053);  // waits for the daemon
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return list->isEnabled() && list->item(0)->text() == u"Sonarix на кухне"_s; },
      kWaitMs));
  kitchen.withdraw();
  daemon.terminate();
  daemon.waitForFinished();
}

}  // namespace
}  // namespace sonarix
