#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "DialogFixture.h"
#include "HttpClient.h"
#include "LayoutFaults.h"
#include "support/MessageBoxCatcher.h"
#include "OptionsDialog.h"
#include "ProxySetup.h"
#include "Placement.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

const QString BadPort = u"Неправильный порт прокси-сервера!"_s;

enum class CloseBy { Button, CloseBox };

class OptionsTest : public test::DialogFixture<OptionsDialog> {
 protected:
  void Create(const ProxySettings& loaded) {
    dialog_ = std::make_unique<OptionsDialog>(http_, loaded);
  }
  /// The start-up with these settings loaded: a proxy that is on is applied,
  /// then the dialog is made (later, when first opened) with them.
  void StartUp(const ProxySettings& loaded) {
    if (loaded.enabled) applyProxy(http_, loaded);
    Create(loaded);
  }
  void CreateAndShow(const ProxySettings& loaded = {}) {
    Create(loaded);
    Show();
  }
  QCheckBox* Check() const { return Find<QCheckBox>("proxyCheckBox"); }
  QLineEdit* Host() const { return Find<QLineEdit>("proxyEdit"); }
  QLineEdit* Port() const { return Find<QLineEdit>("portEdit"); }

  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  void SwitchOn() {
    if (!Check()->isChecked()) QTest::mouseClick(Check(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(Check()->isChecked());
  }
  void AttemptClose(CloseBy how) {
    if (how == CloseBy::Button)
      QTest::mouseClick(Close(), Qt::LeftButton);
    else
      dialog_->windowHandle()->close();  // the close box, Alt+F4 and the system menu's Close
  }

  HttpClient http_{QString()};  // holds the proxy settings; runs no request
  int Messages() const { return static_cast<int>(boxes_.Boxes().size()); }

  MessageBoxCatcher boxes_;
};

TEST_F(OptionsTest, Layout) {
  Create({});
  EXPECT_EQ(dialog_->objectName(), u"optionsDialog"_s);
  EXPECT_EQ(dialog_->windowTitle(), u"Sonarix"_s);
  EXPECT_EQ(dialog_->size(), QSize(345, 125));
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()) << "fixed size";
  const Qt::WindowFlags flags = dialog_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(dialog_->font().pixelSize(), 11);
  EXPECT_EQ(dialog_->font().families().value(0), u"MS Sans Serif"_s);

  EXPECT_EQ(Find<QGroupBox>("settingsGroup")->title(), u"  Настройки сети  "_s);
  // The labels take the width of their text once the dialog is shown (text is
  // measured then, not at start); nothing then overlaps or leaves the window.
  Show();
  const struct {
    const char* name;
    QString text;
  } labels[] = {{"proxyLabel", u"Адрес:"_s}, {"portLabel", u"Порт:"_s}};
  for (const auto& l : labels) {
    auto* label = Find<QLabel>(l.name);
    EXPECT_EQ(label->text(), l.text);
    EXPECT_GE(label->width(), label->sizeHint().width()) << l.name;
  }
  EXPECT_GE(Check()->width(), Check()->sizeHint().width()) << "the caption is not cut";
  EXPECT_EQ(test::LayoutFaults(*dialog_), std::vector<std::string>{});

  EXPECT_EQ(Check()->text(), u" Использовать прокси-сервер"_s);
  EXPECT_FALSE(Check()->isChecked());
  EXPECT_FALSE(Host()->isEnabled());
  EXPECT_FALSE(Port()->isEnabled());
  EXPECT_EQ(Close()->text(), u"Закрыть"_s);
  EXPECT_FALSE(Close()->autoDefault());
  EXPECT_FALSE(Close()->isDefault());
}

TEST_F(OptionsTest, TabOrderRunsFromTheCheckBoxThroughTheEditsToTheButton) {
  CreateAndShow({u"h"_s, u"1"_s, true});
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  Check()->setFocus();
  const QWidget* order[] = {Host(), Port(), Close(), Check()};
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
  CreateAndShow({});
  SwitchOn();
  Type(Host(), u"proxy.example"_s);
  Type(Port(), QString::fromLatin1(c.text));
  ASSERT_EQ(Port()->text(), QString::fromLatin1(c.text));
  http_.setProxyPort(8080);  // what an earlier attempt left

  AttemptClose(how);

  EXPECT_EQ(dialog_->isVisible(), !c.accepted);
  EXPECT_EQ(http_.proxy(), u"proxy.example"_s);
  EXPECT_EQ(http_.proxyPort(), c.portAfter);
  ASSERT_EQ(Messages(), c.accepted ? 0 : 1);
  if (!c.accepted) {
    const auto& box = boxes_.Boxes().front();
    EXPECT_EQ(box.text, BadPort);
    EXPECT_EQ(box.title, u"Sonarix"_s);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(Port()->text(), QString::fromLatin1(c.text)) << "the user's text stays";
  }
}

const PortCase Ports[] = {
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
                         ::testing::Combine(::testing::ValuesIn(Ports),
                                            ::testing::Values(CloseBy::Button, CloseBy::CloseBox)));

TEST_F(OptionsTest, RefusedUntilThePortIsMended) {
  CreateAndShow({});
  SwitchOn();
  Type(Host(), u"p"_s);
  Type(Port(), u"65536"_s);
  AttemptClose(CloseBy::Button);
  AttemptClose(CloseBy::CloseBox);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(Messages(), 2) << "one message per refused attempt";
  Type(Port(), u"3128"_s);
  AttemptClose(CloseBy::Button);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(Messages(), 2);
  EXPECT_EQ(http_.proxyPort(), 3128);
}

TEST_F(OptionsTest, EmptyHostWithAValidPortConnectsDirectly) {
  CreateAndShow({});
  SwitchOn();
  Type(Port(), u"3128"_s);
  AttemptClose(CloseBy::Button);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(http_.proxy(), QString());
  EXPECT_EQ(http_.proxyPort(), 3128);
}

TEST_F(OptionsTest, ClearedCheckBoxSwitchesTheProxyOffWhateverTheEditsHold) {
  CreateAndShow({});
  SwitchOn();
  Type(Host(), u"proxy.example"_s);
  Type(Port(), u"abc"_s);
  http_.setProxy(u"before"_s);
  http_.setProxyPort(3128);
  QTest::mouseClick(Check(), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_FALSE(Check()->isChecked());
  EXPECT_FALSE(Host()->isEnabled());
  EXPECT_FALSE(Port()->isEnabled());

  AttemptClose(CloseBy::Button);

  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(Messages(), 0);
  EXPECT_EQ(http_.proxy(), QString());
  EXPECT_EQ(http_.proxyPort(), 0);
  EXPECT_EQ(Host()->text(), u"proxy.example"_s) << "disabling keeps the text";
  EXPECT_EQ(Port()->text(), u"abc"_s);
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
    const int before = Messages();
    http_.setProxy(c.loaded.enabled ? QString() : u"laid out"_s);
    http_.setProxyPort(c.loaded.enabled ? 0 : 7);
    StartUp(c.loaded);
    EXPECT_EQ(Messages() - before, c.messages);
    if (c.messages > 0) {
      EXPECT_EQ(boxes_.Boxes()[static_cast<std::size_t>(before)].text, BadPort);
    }
    EXPECT_EQ(Check()->isChecked(), c.loaded.enabled);
    EXPECT_EQ(Host()->isEnabled(), c.loaded.enabled);
    EXPECT_EQ(Port()->isEnabled(), c.loaded.enabled);
    EXPECT_EQ(Host()->text(), c.loaded.host);
    EXPECT_EQ(Port()->text(), c.loaded.port);
    EXPECT_EQ(http_.proxy(), c.proxy);
    EXPECT_EQ(http_.proxyPort(), c.port);
    EXPECT_FALSE(dialog_->isVisible());
  }
}

TEST_F(OptionsTest, RefusedStoredPortIsShownAgainAndHoldsTheDialog) {
  StartUp({u"proxy.example"_s, u"65536"_s, true});
  ASSERT_EQ(Messages(), 1);
  Show();
  EXPECT_EQ(Port()->text(), u"65536"_s);
  AttemptClose(CloseBy::Button);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(Messages(), 2);
}

TEST_F(OptionsTest, StoredTextIsShownWholeButTypingCannotLengthenIt) {
  const QString host = QString(60, u'h');
  CreateAndShow({host, u"123456"_s, true});
  EXPECT_EQ(Host()->text(), host);
  EXPECT_EQ(Port()->text(), u"123456"_s);

  Host()->setFocus();
  Host()->end(false);
  QTest::keyClick(Host(), Qt::Key_X);
  EXPECT_EQ(Host()->text(), host) << "no longer than it was";
  QTest::keyClick(Host(), Qt::Key_Backspace);
  EXPECT_EQ(Host()->text().size(), 59);
  QTest::keyClick(Host(), Qt::Key_X);
  EXPECT_EQ(Host()->text().size(), 59) << "shortened, it cannot grow back";
  Host()->setCursorPosition(10);
  QTest::keyClick(Host(), Qt::Key_Delete);
  EXPECT_EQ(Host()->cursorPosition(), 10) << "editing inside keeps the cursor";

  Type(Host(), QString(50, u'a'));
  QTest::keyClick(Host(), Qt::Key_B);
  EXPECT_EQ(Host()->text(), QString(50, u'a')) << "typing stops at 50";

  Type(Port(), QString());
  QGuiApplication::clipboard()->setText(u"1234567"_s);
  QTest::keyClick(Port(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Port()->text(), u"12345"_s) << "pasting stops at 5";
}

TEST_F(OptionsTest, EnterAndEscDoNotCloseTheDialog) {
  CreateAndShow({u"proxy.example"_s, u"3128"_s, true});
  for (QWidget* target : {static_cast<QWidget*>(Host()), static_cast<QWidget*>(Port()),
                          static_cast<QWidget*>(Check()), static_cast<QWidget*>(dialog_.get())}) {
    SCOPED_TRACE(target->objectName().toStdString());
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(target, key);
      EXPECT_TRUE(dialog_->isVisible()) << key;
    }
  }
  EXPECT_TRUE(Check()->isChecked());
  EXPECT_EQ(Messages(), 0);

  Close()->setFocus();
  QTest::keyClick(Close(), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible()) << "a focused Закрыть is pressed by Enter";
  Show();
  Close()->setFocus();
  QTest::keyClick(Close(), Qt::Key_Space);
  EXPECT_FALSE(dialog_->isVisible()) << "and by Space";
}

TEST_F(OptionsTest, ReopeningShowsTheStateLeftAtTheLastClose) {
  CreateAndShow({u"stored.host"_s, u"80"_s, false});
  SwitchOn();
  Type(Host(), u"typed.host"_s);
  Type(Port(), u"3128"_s);
  AttemptClose(CloseBy::Button);
  ASSERT_FALSE(dialog_->isVisible());
  Show();
  EXPECT_TRUE(Check()->isChecked());
  EXPECT_TRUE(Host()->isEnabled());
  EXPECT_EQ(Host()->text(), u"typed.host"_s);
  EXPECT_EQ(Port()->text(), u"3128"_s);
}

TEST_F(OptionsTest, PlacedAtTheBottomRightAtEveryShowing) {
  CreateAndShow({});
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const QSize outer = dialog_->frameGeometry().size();
  const ScreenPoint corner =
      cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                      {outer.width(), outer.height()});
  const QPoint expected(corner.left, corner.top);
  EXPECT_EQ(dialog_->frameGeometry().topLeft(), expected);
  dialog_->move(20, 30);
  AttemptClose(CloseBy::Button);
  Show();
  EXPECT_EQ(dialog_->frameGeometry().topLeft(), expected);
}

TEST_F(OptionsTest, ShownModallyUntilClosed) {
  Create({});
  bool wasModal = false;
  QTimer::singleShot(0, dialog_.get(), [&] {
    wasModal = QApplication::activeModalWidget() == dialog_.get();
    QTest::mouseClick(Close(), Qt::LeftButton);
  });
  dialog_->exec();
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(dialog_->isVisible());
}

}  // namespace
}  // namespace sonarix
