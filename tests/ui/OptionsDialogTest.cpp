#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "DialogFixture.h"
#include "HttpClient.h"
#include "LayoutFaults.h"
#include "OptionsDialog.h"
#include "Placement.h"
#include "ProxySetup.h"
#include "ServiceFinder.h"
#include "ServiceSettings.h"
#include "support/MessageBoxCatcher.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

const QString kBadPort = u"Неправильный порт прокси-сервера!"_s;

enum class CloseBy { Button, CloseBox };

class OptionsTest : public test::DialogFixture<OptionsDialog> {
 protected:
  void create(const ProxySettings& loaded) {
    dialog_ = std::make_unique<OptionsDialog>(http_, loaded);
  }
  /// The start-up with these settings loaded: a proxy that is on is applied,
  /// then the dialog is made (later, when first opened) with them.
  void startUp(const ProxySettings& loaded) {
    if (loaded.enabled) applyProxy(http_, loaded);
    create(loaded);
  }
  void createAndShow(const ProxySettings& loaded = {}) {
    create(loaded);
    show();
  }
  QCheckBox* check() const { return find<QCheckBox>("proxyCheckBox"); }
  QLineEdit* host() const { return find<QLineEdit>("proxyEdit"); }
  QLineEdit* port() const { return find<QLineEdit>("portEdit"); }

  static void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  void switchOn() {
    if (!check()->isChecked()) QTest::mouseClick(check(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(check()->isChecked());
  }
  void attemptClose(CloseBy how) {
    if (how == CloseBy::Button)
      QTest::mouseClick(close(), Qt::LeftButton);
    else
      dialog_->windowHandle()->close();  // the close box, Alt+F4 and the system menu's Close
  }

  HttpClient http_{QString()};  // holds the proxy settings; runs no request
  int messages() const { return static_cast<int>(boxes_.boxes().size()); }

  MessageBoxCatcher boxes_;
};

TEST_F(OptionsTest, Layout) {
  create({});
  EXPECT_EQ(dialog_->objectName(), u"optionsDialog"_s);
  EXPECT_EQ(dialog_->windowTitle(), u"Sonarix"_s);
  // The search service's group lies under the proxy's: the dialog is taller.
  EXPECT_EQ(dialog_->size(), QSize(345, 297));
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()) << "fixed size";
  const Qt::WindowFlags flags = dialog_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog_->font().pixelSize(), 11);
  EXPECT_EQ(dialog_->font().families().value(0), u"MS Sans Serif"_s);

  EXPECT_EQ(find<QGroupBox>("settingsGroup")->title(), u"  Настройки сети  "_s);
  // The labels take the width of their text once the dialog is shown (text is
  // measured then, not at start); nothing then overlaps or leaves the window.
  show();
  const struct {
    const char* name;
    QString text;
  } labels[] = {{"proxyLabel", u"Адрес:"_s}, {"portLabel", u"Порт:"_s}};
  for (const auto& l : labels) {
    auto* label = find<QLabel>(l.name);
    EXPECT_EQ(label->text(), l.text);
    EXPECT_GE(label->width(), label->sizeHint().width()) << l.name;
  }
  EXPECT_GE(check()->width(), check()->sizeHint().width()) << "the caption is not cut";
  EXPECT_EQ(test::layoutFaults(*dialog_), std::vector<std::string>{});

  EXPECT_EQ(check()->text(), u" Использовать прокси-сервер"_s);
  EXPECT_FALSE(check()->isChecked());
  EXPECT_FALSE(host()->isEnabled());
  EXPECT_FALSE(port()->isEnabled());
  EXPECT_EQ(close()->text(), u"Закрыть"_s);
  EXPECT_FALSE(close()->autoDefault());
  EXPECT_FALSE(close()->isDefault());
}

TEST_F(OptionsTest, TabOrderRunsFromTheCheckBoxThroughTheEditsToTheButton) {
  createAndShow({u"h"_s, u"1"_s, true});
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  check()->setFocus();
  // The list of services found holds nothing to choose: it is passed over.
  const QWidget* order[] = {host(),
                            port(),
                            find<QLineEdit>("addressEdit"),
                            find<QLineEdit>("keyEdit"),
                            find<QCheckBox>("autostartCheckBox"),
                            close(),
                            check()};
  for (const QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

struct PortCase {
  const char* text;
  bool accepted;
  int portAfter;  // proxyPort after the attempt; it was 8080 before
};

class PortCheck : public OptionsTest,
                  public ::testing::WithParamInterface<std::tuple<PortCase, CloseBy>> {};

TEST_P(PortCheck, EveryCloseAttemptAppliesTheProxyAndChecksThePort) {
  const auto& [c, how] = GetParam();
  createAndShow({});
  switchOn();
  type(host(), u"proxy.example"_s);
  type(port(), QString::fromLatin1(c.text));
  ASSERT_EQ(port()->text(), QString::fromLatin1(c.text));
  http_.setProxyPort(8080);  // what an earlier attempt left

  attemptClose(how);

  EXPECT_EQ(dialog_->isVisible(), !c.accepted);
  EXPECT_EQ(http_.proxy(), u"proxy.example"_s);
  EXPECT_EQ(http_.proxyPort(), c.portAfter);
  ASSERT_EQ(messages(), c.accepted ? 0 : 1);
  if (!c.accepted) {
    const auto& box = boxes_.boxes().front();
    EXPECT_EQ(box.text, kBadPort);
    EXPECT_EQ(box.title, u"Sonarix"_s);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(port()->text(), QString::fromLatin1(c.text)) << "the user's text stays";
  }
}

const PortCase kPorts[] = {
    // Accepted, as the number they convert to.
    {"3128", true, 3128},
    {" 80", true, 80},
    {"+3128", true, 3128},
    {"$C38", true, 3128},
    {"0xC38", true, 3128},
    {"$50", true, 80},
    {"x50", true, 80},
    {"$FFFF", true, 65535},
    {"65535", true, 65535},
    {"1", true, 1},
    // Refused, converted: the number stays in proxyPort until the next attempt.
    {"65536", false, 65536},
    {"0", false, 0},
    {"-0", false, 0},
    {"-5", false, -5},
    // Refused, not converted: proxyPort keeps its earlier value.
    {"", false, 8080},
    {"80 ", false, 8080},
    {"abc", false, 8080},
    {"$", false, 8080},
    {"+", false, 8080},
    {"0x", false, 8080},
};

INSTANTIATE_TEST_SUITE_P(Ports, PortCheck,
                         ::testing::Combine(::testing::ValuesIn(kPorts),
                                            ::testing::Values(CloseBy::Button, CloseBy::CloseBox)));

TEST_F(OptionsTest, RefusedUntilThePortIsMended) {
  createAndShow({});
  switchOn();
  type(host(), u"p"_s);
  type(port(), u"65536"_s);
  attemptClose(CloseBy::Button);
  attemptClose(CloseBy::CloseBox);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(messages(), 2) << "one message per refused attempt";
  type(port(), u"3128"_s);
  attemptClose(CloseBy::Button);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(messages(), 2);
  EXPECT_EQ(http_.proxyPort(), 3128);
}

TEST_F(OptionsTest, EmptyHostWithAValidPortConnectsDirectly) {
  createAndShow({});
  switchOn();
  type(port(), u"3128"_s);
  attemptClose(CloseBy::Button);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(http_.proxy(), QString());
  EXPECT_EQ(http_.proxyPort(), 3128);
}

TEST_F(OptionsTest, ClearedCheckBoxSwitchesTheProxyOffWhateverTheEditsHold) {
  createAndShow({});
  switchOn();
  type(host(), u"proxy.example"_s);
  type(port(), u"abc"_s);
  http_.setProxy(u"before"_s);
  http_.setProxyPort(3128);
  QTest::mouseClick(check(), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_FALSE(check()->isChecked());
  EXPECT_FALSE(host()->isEnabled());
  EXPECT_FALSE(port()->isEnabled());

  attemptClose(CloseBy::Button);

  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(messages(), 0);
  EXPECT_EQ(http_.proxy(), QString());
  EXPECT_EQ(http_.proxyPort(), 0);
  EXPECT_EQ(host()->text(), u"proxy.example"_s) << "disabling keeps the text";
  EXPECT_EQ(port()->text(), u"abc"_s);
  const ProxySettings saved = dialog_->currentSettings();
  EXPECT_EQ(saved.host, u"proxy.example"_s);
  EXPECT_EQ(saved.port, u"abc"_s);
  EXPECT_FALSE(saved.enabled);
}

struct StartCase {
  const char* what;
  ProxySettings loaded;
  int messages;
  QString proxy;
  int port;
};

TEST_F(OptionsTest, StartUpAppliesAStoredProxyOnce) {
  const StartCase cases[] = {
      {"on, port out of range",
       {u"proxy.example"_s, u"65536"_s, true},
       1,
       u"proxy.example"_s,
       65536},
      {"on, port of letters", {u"proxy.example"_s, u"abc"_s, true}, 1, u"proxy.example"_s, 0},
      {"on, good port", {u"proxy.example"_s, u"3128"_s, true}, 0, u"proxy.example"_s, 3128},
      {"on, empty port", {u"proxy.example"_s, QString(), true}, 1, u"proxy.example"_s, 0},
      // Switched off, nothing runs: the client keeps what it had.
      {"off, port of letters", {u"proxy.example"_s, u"abc"_s, false}, 0, u"laid out"_s, 7},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = messages();
    http_.setProxy(c.loaded.enabled ? QString() : u"laid out"_s);
    http_.setProxyPort(c.loaded.enabled ? 0 : 7);
    startUp(c.loaded);
    EXPECT_EQ(messages() - before, c.messages);
    if (c.messages > 0) {
      EXPECT_EQ(boxes_.boxes()[static_cast<std::size_t>(before)].text, kBadPort);
    }
    EXPECT_EQ(check()->isChecked(), c.loaded.enabled);
    EXPECT_EQ(host()->isEnabled(), c.loaded.enabled);
    EXPECT_EQ(port()->isEnabled(), c.loaded.enabled);
    EXPECT_EQ(host()->text(), c.loaded.host);
    EXPECT_EQ(port()->text(), c.loaded.port);
    EXPECT_EQ(http_.proxy(), c.proxy);
    EXPECT_EQ(http_.proxyPort(), c.port);
    EXPECT_FALSE(dialog_->isVisible());
  }
}

TEST_F(OptionsTest, RefusedStoredPortIsShownAgainAndHoldsTheDialog) {
  startUp({u"proxy.example"_s, u"65536"_s, true});
  ASSERT_EQ(messages(), 1);
  show();
  EXPECT_EQ(port()->text(), u"65536"_s);
  attemptClose(CloseBy::Button);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(messages(), 2);
}

TEST_F(OptionsTest, StoredTextIsShownWholeButTypingCannotLengthenIt) {
  const QString stored = QString(60, u'h');
  createAndShow({stored, u"123456"_s, true});
  EXPECT_EQ(host()->text(), stored);
  EXPECT_EQ(port()->text(), u"123456"_s);

  host()->setFocus();
  host()->end(false);
  QTest::keyClick(host(), Qt::Key_X);
  EXPECT_EQ(host()->text(), stored) << "no longer than it was";
  QTest::keyClick(host(), Qt::Key_Backspace);
  EXPECT_EQ(host()->text().size(), 59);
  QTest::keyClick(host(), Qt::Key_X);
  EXPECT_EQ(host()->text().size(), 59) << "shortened, it cannot grow back";
  host()->setCursorPosition(10);
  QTest::keyClick(host(), Qt::Key_Delete);
  EXPECT_EQ(host()->cursorPosition(), 10) << "editing inside keeps the cursor";

  type(host(), QString(50, u'a'));
  QTest::keyClick(host(), Qt::Key_B);
  EXPECT_EQ(host()->text(), QString(50, u'a')) << "typing stops at 50";

  type(port(), QString());
  QGuiApplication::clipboard()->setText(u"1234567"_s);
  QTest::keyClick(port(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(port()->text(), u"12345"_s) << "pasting stops at 5";
}

TEST_F(OptionsTest, EnterAndEscDoNotCloseTheDialog) {
  createAndShow({u"proxy.example"_s, u"3128"_s, true});
  for (QWidget* target : {static_cast<QWidget*>(host()), static_cast<QWidget*>(port()),
                          static_cast<QWidget*>(check()), static_cast<QWidget*>(dialog_.get())}) {
    SCOPED_TRACE(target->objectName().toStdString());
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(target, key);
      EXPECT_TRUE(dialog_->isVisible()) << key;
    }
  }
  EXPECT_TRUE(check()->isChecked());
  EXPECT_EQ(messages(), 0);

  close()->setFocus();
  QTest::keyClick(close(), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible()) << "a focused Закрыть is pressed by Enter";
  show();
  close()->setFocus();
  QTest::keyClick(close(), Qt::Key_Space);
  EXPECT_FALSE(dialog_->isVisible()) << "and by Space";
}

TEST_F(OptionsTest, ReopeningShowsTheStateLeftAtTheLastClose) {
  createAndShow({u"stored.host"_s, u"80"_s, false});
  switchOn();
  type(host(), u"typed.host"_s);
  type(port(), u"3128"_s);
  attemptClose(CloseBy::Button);
  ASSERT_FALSE(dialog_->isVisible());
  show();
  EXPECT_TRUE(check()->isChecked());
  EXPECT_TRUE(host()->isEnabled());
  EXPECT_EQ(host()->text(), u"typed.host"_s);
  EXPECT_EQ(port()->text(), u"3128"_s);
}

TEST_F(OptionsTest, PlacedAtTheBottomRightAtEveryShowing) {
  createAndShow({});
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const QSize outer = dialog_->frameGeometry().size();
  const ScreenPoint corner =
      cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                     {outer.width(), outer.height()});
  const QPoint expected(corner.left, corner.top);
  EXPECT_EQ(dialog_->frameGeometry().topLeft(), expected);
  dialog_->move(20, 30);
  attemptClose(CloseBy::Button);
  show();
  EXPECT_EQ(dialog_->frameGeometry().topLeft(), expected);
}

TEST_F(OptionsTest, ShownModallyUntilClosed) {
  create({});
  bool wasModal = false;
  QTimer::singleShot(0, dialog_.get(), [&] {
    wasModal = QApplication::activeModalWidget() == dialog_.get();
    QTest::mouseClick(close(), Qt::LeftButton);
  });
  dialog_->exec();
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(dialog_->isVisible());
}

// What finds the services on the network, played by the test.
class FakeFinder final : public ServiceFinder {
 public:
  void start() override {
    ++starts;
    running = true;
  }
  void stop() override {
    ++stops;
    running = false;
  }
  void announce(const QString& name, const QString& address) { Q_EMIT found(name, address); }
  void withdraw(const QString& name) { Q_EMIT lost(name); }

  int starts = 0;
  int stops = 0;
  bool running = false;
};

const QString kBadAddress = u"Неправильный адрес сервера поиска!"_s;
const QString kNothingFound = u"Ничего не найдено"_s;

class ServiceGroupTest : public OptionsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    // The autostart entry goes below a configuration folder of the test's own.
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  }
  void TearDown() override {
    OptionsTest::TearDown();
    qputenv("XDG_CONFIG_HOME", previousConfig_);
  }
  void createWith(const ServiceSettings& service, const ProxySettings& proxy = {}) {
    dialog_ = std::make_unique<OptionsDialog>(http_, proxy, service, &finder_);
    QObject::connect(dialog_.get(), &OptionsDialog::serviceAccepted, dialog_.get(),
                     [this](const ServiceSettings& accepted) { accepted_.push_back(accepted); });
  }
  QLineEdit* address() const { return find<QLineEdit>("addressEdit"); }
  QLineEdit* key() const { return find<QLineEdit>("keyEdit"); }
  QListWidget* list() const { return find<QListWidget>("serviceList"); }
  QCheckBox* autostart() const { return find<QCheckBox>("autostartCheckBox"); }
  QStringList listed() const {
    QStringList names;
    for (int i = 0; i < list()->count(); ++i) names.append(list()->item(i)->text());
    return names;
  }
  QString entryPath() const { return config_.filePath(u"autostart/sonarix.desktop"_s); }
  static QRect geometry(const char* name, const OptionsDialog& dialog) {
    auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget ? widget->geometry() : QRect();
  }

  QTemporaryDir config_;
  QByteArray previousConfig_;
  FakeFinder finder_;
  std::vector<ServiceSettings> accepted_;
};

TEST_F(ServiceGroupTest, Layout) {
  createWith({});
  // The proxy's group keeps its place; the service's lies under it, the check
  // box for the start at log-in and "Закрыть" under that.
  const struct {
    const char* name;
    QRect geometry;
  } placed[] = {
      {"settingsGroup", {10, 5, 326, 76}},
      {"proxyCheckBox", {10, 20, 176, 17}},
      {"proxyEdit", {50, 42, 181, 21}},
      {"portEdit", {275, 42, 41, 21}},
      {"serviceGroup", {10, 86, 326, 167}},
      {"addressEdit", {50, 20, 266, 21}},
      {"keyEdit", {50, 47, 266, 21}},
      {"serviceList", {10, 92, 306, 65}},
      {"autostartCheckBox", {10, 266, 200, 17}},
      {"closeButton", {270, 262, 66, 25}},
  };
  for (const auto& p : placed) EXPECT_EQ(geometry(p.name, *dialog_), p.geometry) << p.name;
  EXPECT_EQ(find<QGroupBox>("serviceGroup")->title(), u"  Сервер поиска  "_s);
  EXPECT_EQ(address()->text(), u"localhost:8053"_s) << "the built-in service";
  EXPECT_EQ(key()->text(), QString());
  EXPECT_EQ(key()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(autostart()->text(), u" Запускать при входе в систему"_s);
  EXPECT_FALSE(autostart()->isChecked()) << "off while there is no entry";

  show();
  const struct {
    const char* name;
    QString text;
  } labels[] = {{"addressLabel", u"Адрес:"_s},
                {"keyLabel", u"Ключ:"_s},
                {"servicesLabel", u"Найдены в сети:"_s}};
  for (const auto& l : labels) {
    auto* label = find<QLabel>(l.name);
    EXPECT_EQ(label->text(), l.text);
    EXPECT_GE(label->width(), label->sizeHint().width()) << l.name;
  }
  EXPECT_GE(autostart()->width(), autostart()->sizeHint().width()) << "the caption is not cut";
  EXPECT_EQ(test::layoutFaults(*dialog_), std::vector<std::string>{});
  EXPECT_EQ(listed(), QStringList{kNothingFound});
  EXPECT_FALSE(list()->isEnabled());
  EXPECT_EQ(list()->item(0)->flags(), Qt::NoItemFlags);
}

struct AddressCase {
  const char* text;
  bool accepted;
};

class AddressCheck : public ServiceGroupTest,
                     public ::testing::WithParamInterface<std::tuple<AddressCase, CloseBy>> {};

TEST_P(AddressCheck, EveryCloseAttemptChecksTheAddressAfterTheProxy) {
  const auto& [c, how] = GetParam();
  createWith({u"localhost:8053"_s, QString()});
  show();
  address()->setText(QString::fromUtf8(c.text));  // Qt Test types no Cyrillic
  type(key(), u"k3y"_s);

  attemptClose(how);

  EXPECT_EQ(dialog_->isVisible(), !c.accepted);
  ASSERT_EQ(messages(), c.accepted ? 0 : 1);
  if (c.accepted) {
    ASSERT_EQ(accepted_.size(), 1u);
    EXPECT_EQ(accepted_[0].address, QString::fromUtf8(c.text));
    EXPECT_EQ(accepted_[0].key, u"k3y"_s);
  } else {
    const auto& box = boxes_.boxes().front();
    EXPECT_EQ(box.text, kBadAddress);
    EXPECT_EQ(box.title, u"Sonarix"_s);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(address()->text(), QString::fromUtf8(c.text)) << "the user's text stays";
    EXPECT_TRUE(accepted_.empty());
  }
}

const AddressCase kAddresses[] = {
    {"kitchen.local:8053", true},
    {"192.168.1.20", true},
    {"[fd00::5]:8053", true},
    {"", false},
    {"http://kitchen.local", false},
    {"kitchen.local:0", false},
    {"kitchen.local:8053/search.php", false},
    {"кухня.local", false},
    {"[fe80::1%eth0]", false},
};

INSTANTIATE_TEST_SUITE_P(Addresses, AddressCheck,
                         ::testing::Combine(::testing::ValuesIn(kAddresses),
                                            ::testing::Values(CloseBy::Button, CloseBy::CloseBox)));

TEST_F(ServiceGroupTest, ARefusedAttemptShowsOneMessageTheProxysFirst) {
  createWith({u"bad address"_s, QString()});
  show();
  switchOn();
  type(port(), u"abc"_s);
  attemptClose(CloseBy::Button);
  ASSERT_EQ(messages(), 1);
  EXPECT_EQ(boxes_.boxes()[0].text, kBadPort);
  type(port(), u"3128"_s);
  attemptClose(CloseBy::CloseBox);
  ASSERT_EQ(messages(), 2);
  EXPECT_EQ(boxes_.boxes()[1].text, kBadAddress);
  EXPECT_EQ(http_.proxyPort(), 3128) << "the proxy is applied all the same";
  EXPECT_TRUE(dialog_->isVisible());
  type(address(), u"kitchen.local"_s);
  attemptClose(CloseBy::Button);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(messages(), 2);
  ASSERT_EQ(accepted_.size(), 1u);
  EXPECT_EQ(accepted_[0].address, u"kitchen.local"_s);
}

TEST_F(ServiceGroupTest, ServicesAreLookedForOnlyWhileTheDialogIsShown) {
  createWith({});
  EXPECT_EQ(finder_.starts, 0) << "not while hidden";
  show();
  EXPECT_TRUE(finder_.running);
  attemptClose(CloseBy::Button);
  EXPECT_FALSE(finder_.running);
  show();
  EXPECT_TRUE(finder_.running);
  EXPECT_EQ(finder_.starts, 2);
  dialog_.reset();
  EXPECT_FALSE(finder_.running) << "nor once the dialog goes";
}

TEST_F(ServiceGroupTest, FoundServicesAreListedAsNamedAndLeaveWhenLost) {
  createWith({});
  show();
  const QString odd = u"Sonarix на кухне <b>&amp;</b> \"1\" \\\\. 🎵"_s;
  finder_.announce(u"Sonarix на даче"_s, u"dacha.local:8053"_s);
  EXPECT_EQ(listed(), QStringList{u"Sonarix на даче"_s});
  EXPECT_TRUE(list()->isEnabled());
  finder_.announce(odd, u"kitchen.local:8053"_s);
  finder_.announce(u"Sonarix на даче"_s, u"dacha.local:8054"_s);  // a new address, one line
  EXPECT_EQ(listed(), (QStringList{u"Sonarix на даче"_s, odd})) << "in order of their names";
  EXPECT_EQ(list()->findItems(odd, Qt::MatchExactly).front()->toolTip(), u"kitchen.local:8053"_s);
  EXPECT_EQ(list()->findItems(u"Sonarix на даче"_s, Qt::MatchExactly).front()->toolTip(),
            u"dacha.local:8054"_s);

  finder_.withdraw(odd);
  EXPECT_EQ(listed(), QStringList{u"Sonarix на даче"_s});
  finder_.withdraw(u"unknown"_s);
  EXPECT_EQ(listed(), QStringList{u"Sonarix на даче"_s});
  finder_.withdraw(u"Sonarix на даче"_s);
  EXPECT_EQ(listed(), QStringList{kNothingFound});
  EXPECT_FALSE(list()->isEnabled());

  // A new showing starts from nothing.
  finder_.announce(u"a"_s, u"a.local:1"_s);
  attemptClose(CloseBy::Button);
  show();
  EXPECT_EQ(listed(), QStringList{kNothingFound});
}

TEST_F(ServiceGroupTest, ChoosingAServiceFillsInItsAddressAndNothingElse) {
  createWith({u"typed.host"_s, u"k3y"_s}, {u"proxy.example"_s, u"3128"_s, true});
  show();
  finder_.announce(u"Кухня"_s, u"kitchen.local:8053"_s);
  finder_.announce(u"Дача"_s, u"[fd00::5]:8053"_s);
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));

  // The focus passing through the list chooses nothing.
  key()->setFocus();
  QTest::keyClick(key(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), list());
  EXPECT_EQ(address()->text(), u"typed.host"_s);
  QTest::keyClick(list(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), autostart()) << "the list is in the tab order";

  const QListWidgetItem* kitchen = list()->findItems(u"Кухня"_s, Qt::MatchExactly).front();
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                    list()->visualItemRect(kitchen).center());
  EXPECT_EQ(address()->text(), u"kitchen.local:8053"_s);
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_Up);
  EXPECT_EQ(address()->text(), u"[fd00::5]:8053"_s) << "the arrow keys choose too";

  type(address(), u"by.hand"_s);
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                    list()->visualItemRect(kitchen).center());
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                    list()->visualItemRect(kitchen).center());
  EXPECT_EQ(address()->text(), u"kitchen.local:8053"_s) << "the one chosen, chosen again";

  // A service that comes or goes changes no text.
  finder_.withdraw(u"Кухня"_s);
  finder_.announce(u"Баня"_s, u"banya.local:8053"_s);
  EXPECT_EQ(address()->text(), u"kitchen.local:8053"_s);
  EXPECT_EQ(key()->text(), u"k3y"_s);
  EXPECT_EQ(host()->text(), u"proxy.example"_s);
  EXPECT_EQ(port()->text(), u"3128"_s);
  EXPECT_TRUE(check()->isChecked());
  EXPECT_EQ(messages(), 0);
}

TEST_F(ServiceGroupTest, TheCheckBoxWritesAndRemovesTheAutostartEntry) {
  createWith({});
  show();
  ASSERT_FALSE(autostart()->isChecked());
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_TRUE(autostart()->isChecked());
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(entryPath()).constData(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  QFile entry(entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QByteArray text = entry.readAll();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
  const QList<QByteArray> lines = text.split('\n');
  for (const char* line :
       {"Type=Application", "Name=Sonarix", "Exec=sonarix", "X-GNOME-Autostart-enabled=true",
        "X-KDE-autostart-after=panel", "X-LXQt-Need-Tray=true"})
    EXPECT_TRUE(lines.contains(QByteArray(line))) << line;
  EXPECT_EQ(QDir(config_.filePath(u"autostart"_s)).entryList(QDir::Files | QDir::Hidden),
            QStringList{u"sonarix.desktop"_s})
      << "nothing left beside it";

  // Shown as it is at the next opening, whatever happened in between.
  attemptClose(CloseBy::Button);
  show();
  EXPECT_TRUE(autostart()->isChecked());
  attemptClose(CloseBy::Button);
  ASSERT_TRUE(QFile::remove(entryPath()));
  show();
  EXPECT_FALSE(autostart()->isChecked());
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_TRUE(QFileInfo::exists(entryPath()));
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_FALSE(autostart()->isChecked());
  EXPECT_FALSE(QFileInfo::exists(entryPath()));
  EXPECT_EQ(messages(), 0);
}

TEST_F(ServiceGroupTest, TheEntryIsNeverWrittenThroughALink) {
  QTemporaryDir elsewhere;
  const QString target = elsewhere.filePath(u"target"_s);
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("theirs");
  }
  ASSERT_TRUE(QDir().mkpath(config_.filePath(u"autostart"_s)));
  ASSERT_TRUE(QFile::link(target, entryPath()));
  createWith({});
  show();
  EXPECT_TRUE(autostart()->isChecked()) << "an entry is there";
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));  // off: the link goes
  EXPECT_FALSE(QFileInfo::exists(entryPath()));
  EXPECT_FALSE(QFileInfo(entryPath()).isSymLink());
  ASSERT_TRUE(QFile::link(target, entryPath()));
  attemptClose(CloseBy::Button);
  show();
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));  // off again
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));  // on: a file of its own
  EXPECT_TRUE(autostart()->isChecked());
  EXPECT_FALSE(QFileInfo(entryPath()).isSymLink());
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "theirs");
}

TEST_F(ServiceGroupTest, AnEntryThatCannotBeWrittenIsReportedAndTheBoxStaysClear) {
  // A file where the autostart folder should be.
  QFile blocker(config_.filePath(u"autostart"_s));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  createWith({});
  show();
  QTest::mouseClick(autostart(), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_FALSE(autostart()->isChecked());
  ASSERT_EQ(messages(), 1);
  const auto& box = boxes_.boxes().front();
  EXPECT_TRUE(box.text.startsWith(u"Не удалось включить запуск при входе в систему: "_s))
      << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Critical) << "the standard error report";
}

}  // namespace
}  // namespace sonarix
