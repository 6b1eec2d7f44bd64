// The tray icon, its menu and its animation as the application wires them to
// the main window and the dialogs: the clicks that show and hide the window,
// the commands of the menu, notification areas that come late or go, and the
// window's controls let go and made again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cstddef>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "ProgramFixture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

class TrayControllerTest : public test::ProgramFixture {};

TEST_F(TrayControllerTest, StartsHiddenAndIdleWithTheTrayIconAndItsMenu) {
  EXPECT_FALSE(form_->isVisible());
  expectIdle("at start");
  EXPECT_FALSE(exit().exitRequested());
  EXPECT_EQ(trayPart().iconFrame(), 1);
  EXPECT_EQ(resultPath(), dir_.path() + QStringLiteral("/temp.html"));
  EXPECT_EQ(tray()->toolTip(), QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet"));
  EXPECT_EQ(timer()->interval(), 250);

  QMenu* menu = tray()->contextMenu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* name;
    const char16_t* caption;
  } items[] = {{"findAction", u"Найти"},
               {"findSeparator", nullptr},
               {"networkAction", u"Настройка сети"},
               {"aboutAction", u"О программе"},
               {"exitSeparator", nullptr},
               {"exitAction", u"Выход"}};
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(items[i].name));
    EXPECT_EQ(actions[i]->isSeparator(), items[i].caption == nullptr) << items[i].name;
    if (items[i].caption) {
      EXPECT_EQ(actions[i]->text(), QString::fromUtf16(items[i].caption));
      EXPECT_TRUE(actions[i]->isEnabled());
      EXPECT_TRUE(actions[i]->shortcut().isEmpty());
    }
  }
  EXPECT_EQ(menu->defaultAction(), nullptr);
  for (const char* name : {"findAction", "networkAction", "aboutAction", "exitAction"})
    EXPECT_FALSE(menu->findChild<QAction*>(QString::fromLatin1(name))->icon().isNull()) << name;

  // The pictures are in: the idle icon and four different frames.
  EXPECT_FALSE(trayPart().idleIcon().isNull());
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey());
  EXPECT_EQ(form_->windowIcon().cacheKey(), trayPart().idleIcon().cacheKey());
  std::set<QByteArray> pictures{pixelsOf(trayPart().idleIcon())};
  for (const QIcon& frame : trayPart().iconFrames()) {
    EXPECT_FALSE(frame.isNull());
    pictures.insert(pixelsOf(frame));
  }
  EXPECT_EQ(pictures.size(), 5u);
  // Drawn at each size a panel asks, from 16 to 64 pixels.
  for (const QIcon& icon :
       {trayPart().idleIcon(), trayPart().iconFrames()[0], trayPart().iconFrames()[3]})
    for (const int size : {16, 22, 32, 48, 64})
      EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

TEST_F(TrayControllerTest, BusyAndIdleStates) {
  type(QStringLiteral("abc"));
  radio("bySingerButton")->click();
  radio("inChordsButton")->click();
  progress()->show();
  form_->setBusy();
  expectBusy("after setBusy");
  // Checks, text and bar are left as they were.
  EXPECT_EQ(combo()->currentText(), QStringLiteral("abc"));
  EXPECT_TRUE(radio("bySingerButton")->isChecked());
  EXPECT_TRUE(radio("inChordsButton")->isChecked());
  EXPECT_TRUE(progress()->isVisibleTo(form_));

  form_->setIdle();
  expectIdle("after setIdle");
  EXPECT_FALSE(form_->isVisible());  // setIdle never shows the window
}

TEST_F(TrayControllerTest, TrayActivationTogglesOncePerClick) {
  using Reasons = std::vector<QSystemTrayIcon::ActivationReason>;
  constexpr auto kTrigger = QSystemTrayIcon::Trigger;
  constexpr auto kDoubleClick = QSystemTrayIcon::DoubleClick;
  const struct {
    const char* tray;
    Reasons singleClick;
    Reasons doubleClick;
  } trays[] = {
      {"Windows, macOS", {kTrigger}, {kTrigger, kDoubleClick}},
      {"StatusNotifierItem", {kTrigger}, {kTrigger, kTrigger}},
  };
  for (const auto& kind : trays) {
    const auto click = [this](const Reasons& reasons) {
      for (auto reason : reasons) Q_EMIT tray()->activated(reason);
    };
    click(kind.singleClick);
    EXPECT_TRUE(form_->isVisible()) << kind.tray;
    click(kind.singleClick);
    EXPECT_FALSE(form_->isVisible()) << kind.tray;
    EXPECT_FALSE(exit().exitRequested()) << kind.tray;
    click(kind.doubleClick);  // shown and hidden again
    EXPECT_FALSE(form_->isVisible()) << kind.tray;
    click(kind.singleClick);
    click(kind.doubleClick);
    EXPECT_TRUE(form_->isVisible()) << kind.tray;
    form_->hide();
  }
}

// With an XEmbed tray (X11) Qt's own top-level widget shows the icon; each
// left release on it is a click, and the activation signals are not.
TEST_F(TrayControllerTest, XEmbedTrayTogglesOncePerLeftRelease) {
  QWidget xembedIcon;
  xembedIcon.setObjectName(QStringLiteral("QSystemTrayIconSys"));
  xembedIcon.resize(22, 22);
  destroy();
  create(true);
  const auto release = [&](Qt::MouseButton button) {
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), button,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&xembedIcon, &event);
  };
  release(Qt::LeftButton);
  EXPECT_TRUE(form_->isVisible());
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick})
    Q_EMIT tray()->activated(reason);
  EXPECT_TRUE(form_->isVisible());
  release(Qt::LeftButton);  // a double click: two releases
  release(Qt::LeftButton);
  EXPECT_TRUE(form_->isVisible());
  release(Qt::RightButton);
  release(Qt::MiddleButton);
  EXPECT_TRUE(form_->isVisible());
  release(Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
  destroy();
}

TEST_F(TrayControllerTest, TrayMiddleAndRightButtonsLeaveTheWindowAlone) {
  for (const bool shown : {false, true}) {
    if (shown) form_->showSearch();
    for (auto reason :
         {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context, QSystemTrayIcon::Unknown}) {
      Q_EMIT tray()->activated(reason);
      EXPECT_EQ(form_->isVisible(), shown) << reason;
    }
  }
}

TEST_F(TrayControllerTest, TrayClickDuringASearchTogglesTheBusyWindow) {
  type(QStringLiteral("q"));
  clickSearch();
  Q_EMIT tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form_->isVisible());
  expectBusy("shown from the tray");
  Q_EMIT tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(timer()->isActive());
  endRequestWithoutOutcome();
}

TEST_F(TrayControllerTest, AnimationContinuesItsCycleAcrossSearches) {
  const auto& frames = trayPart().iconFrames();
  const auto nextFrame = [&]() {
    const int shown = trayPart().iconFrame();
    tick();
    EXPECT_EQ(tray()->icon().cacheKey(), frames[std::size_t(shown - 1)].cacheKey());
    return shown;
  };
  form_->setBusy();
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey());  // until the first tick
  std::vector<int> first;
  for (int i = 0; i < 3; ++i) first.push_back(nextFrame());
  EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
  form_->setIdle();
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey());
  EXPECT_EQ(trayPart().iconFrame(), 4);

  form_->setBusy();
  std::vector<int> second;
  for (int i = 0; i < 6; ++i) second.push_back(nextFrame());
  EXPECT_EQ(second, (std::vector<int>{4, 1, 2, 3, 4, 1}));
  form_->setIdle();
}

// A notification area that comes after the start: the icon is made there and
// from then on closing the window only hides it, as with a tray from the start.
TEST_F(TrayControllerTest, ATrayThatAppearsLaterIsAdopted) {
  destroy();
  create(false);
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  EXPECT_EQ(trayPart().findChild<QSystemTrayIcon*>(), nullptr) << "no icon without a tray";
  EXPECT_FALSE(trayPart().isTrayAvailable());
  // Busy and idle without an icon to animate.
  form_->setBusy();
  form_->setIdle();
  // Adopted while busy, the icon animates from the start.
  form_->setBusy();

  showAndWait();
  trayPart().adoptTray();
  EXPECT_TRUE(trayPart().isTrayAvailable());
  ASSERT_NE(tray(), nullptr);
  tick();
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().iconFrames()[0].cacheKey())
      << "the first frame after a tick";
  form_->setIdle();
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey());
  ASSERT_NE(tray()->contextMenu(), nullptr);
  EXPECT_EQ(tray()->contextMenu()->objectName(), QStringLiteral("trayMenu"));
  EXPECT_FALSE(tray()->toolTip().isEmpty());
  EXPECT_TRUE(form_->isVisible()) << "the window shown at start stays";
  trayPart().adoptTray();
  EXPECT_EQ(trayPart().findChildren<QSystemTrayIcon*>().size(), 1)
      << "a tray that restarts keeps the one icon";

  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 0);
  // The icon's click brings it back, and toggle() does what the click does.
  Q_EMIT tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form_->isVisible());
  form_->toggle();
  EXPECT_FALSE(form_->isVisible());
  form_->toggle();
  EXPECT_TRUE(form_->isVisible());
}

// A notification area that goes leaves the program as one there was never:
// the window shown at the corner, closing it "Выход"; the icon hidden, so that
// the next tray shows it afresh, and then closing only hides the window.
TEST_F(TrayControllerTest, ATrayThatGoesLeavesTheWindowAsTheProgramUntilOneIsBack) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  ASSERT_NE(tray(), nullptr);
  QSystemTrayIcon* icon = tray();
  ASSERT_TRUE(icon->isVisible());
  form_->setBusy();

  trayPart().goWithoutTray();
  EXPECT_FALSE(trayPart().isTrayAvailable());
  EXPECT_FALSE(icon->isVisible()) << "an icon left shown with no tray to show it";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_)) << "the window is the program now";
  tick();
  EXPECT_EQ(icon->icon().cacheKey(), trayPart().iconFrames()[0].cacheKey())
      << "the hidden icon animates on";

  trayPart().adoptTray();
  EXPECT_TRUE(trayPart().isTrayAvailable());
  EXPECT_EQ(trayPart().findChildren<QSystemTrayIcon*>(), QList<QSystemTrayIcon*>{icon})
      << "the one icon, shown again";
  EXPECT_TRUE(icon->isVisible());
  EXPECT_TRUE(form_->isVisible()) << "the window shown meanwhile stays";
  form_->setIdle();
  EXPECT_EQ(icon->icon().cacheKey(), trayPart().idleIcon().cacheKey());
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(closed.count(), 0);

  // Gone again while the window is hidden: it comes up, and closing it ends the program.
  trayPart().goWithoutTray();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
  writeResultFile("page");
  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_EQ(closed.count(), 1);
}

// The controls are made at the first showing and may go while the window is
// hidden and idle; made again, they hold what they held.
TEST_F(TrayControllerTest, ControlsComeBackAsTheyWereLeft) {
  EXPECT_FALSE(form_->hasWidgets()) << "no controls before the window is shown";
  EXPECT_TRUE(trayPart().iconFrames()[0].availableSizes().contains(QSize(16, 16)));
  const struct {
    const char* what;
    const char* mode;
    const char* category;
    QString text;
    bool mp3Enabled;
  } cases[] = {
      {"by name in MP3", "byNameButton", "inMp3Button", u"калинка"_s, true},
      {"a phrase moves off MP3", "byWordsButton", "inChordsButton", u"во поле берёза"_s, false},
      {"by singer in chords", "bySingerButton", "inChordsButton", QString(), true},
  };
  form_->setBusy();
  form_->releaseWidgets();
  EXPECT_TRUE(form_->hasWidgets()) << "kept while busy";
  form_->setIdle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    showAndWait();
    combo()->clear();
    for (int i = 1; i <= 35; ++i) combo()->addItem(u"запрос %1"_s.arg(i));
    radio(c.category)->click();
    radio(c.mode)->click();
    combo()->setEditText(c.text);
    const QStringList history = items();

    form_->releaseWidgets();
    EXPECT_TRUE(form_->hasWidgets()) << "kept while shown";
    form_->close();
    form_->releaseWidgets();
    EXPECT_FALSE(form_->hasWidgets());
    EXPECT_EQ(form_->findChildren<QWidget*>(), QList<QWidget*>());
    EXPECT_EQ(form_->history(), history) << "what the exit saves meanwhile";

    showAndWait();
    EXPECT_EQ(items(), history);
    EXPECT_EQ(combo()->currentText(), c.text);
    EXPECT_TRUE(radio(c.mode)->isChecked());
    EXPECT_TRUE(radio(c.category)->isChecked());
    EXPECT_EQ(radio("inMp3Button")->isEnabled(), c.mp3Enabled);
    EXPECT_EQ(button("searchButton")->isEnabled(), !c.text.isEmpty());
    EXPECT_EQ(button("resetButton")->isEnabled(), !c.text.isEmpty());
    EXPECT_TRUE(queryBoxHasFocus()) << focusName();
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
    const ScreenPoint corner = expectedCorner();
    EXPECT_EQ(form_->frameGeometry().topLeft(), QPoint(corner.left, corner.top));
    form_->close();
  }

  // Idle while the controls are gone (a search abandoned), the window comes
  // back idle.
  form_->releaseWidgets();
  ASSERT_FALSE(form_->hasWidgets());
  form_->setIdle();
  EXPECT_FALSE(form_->hasWidgets());
  showAndWait();
  expectIdle("made again after an idle state");
}

TEST_F(TrayControllerTest, DialogsShowModallyAndASecondShowingIsReported) {
  const struct {
    const char* item;
    QDialog* dialog;
  } commands[] = {{"aboutAction", about()}, {"networkAction", options()}};
  for (const auto& c : commands) {
    MessageBoxCatcher catcher;
    showAndWait();
    type(QStringLiteral("typed"));
    bool ran = false;
    QTimer::singleShot(0, c.dialog, [&] {
      ran = true;
      EXPECT_TRUE(c.dialog->isVisible());
      // The main window refuses input while the dialog is open...
      QTest::mouseClick(button("resetButton"), Qt::LeftButton);
      EXPECT_EQ(combo()->currentText(), QStringLiteral("typed"));
      // ...while the tray menu's commands work.
      choose(c.item);
      EXPECT_TRUE(c.dialog->isVisible());
      tray()->contextMenu()->findChild<QAction*>(QStringLiteral("findAction"))->trigger();
      EXPECT_TRUE(form_->isVisible());
      c.dialog->close();
    });
    choose(c.item);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(c.dialog->isVisible());
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Sonarix"));
    EXPECT_EQ(catcher.boxes()[0].text,
              QStringLiteral("Окно уже открыто: его нельзя показать модально ещё раз."));
    button("resetButton")->click();
  }
}

// The tray part alone, with no window: each command of the menu is told by
// its own signal, a click on the icon by clicked, and a notification area
// that goes by wentWithoutTray.
TEST(TrayControllerAlone, EachCommandAndClickIsToldByItsOwnSignal) {
  TrayController tray(true);
  const struct {
    const char* item;
    void (TrayController::*signal)();
  } commands[] = {{"findAction", &TrayController::findChosen},
                  {"networkAction", &TrayController::optionsChosen},
                  {"aboutAction", &TrayController::aboutChosen},
                  {"exitAction", &TrayController::exitChosen}};
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const auto& c : commands) spies.push_back(std::make_unique<QSignalSpy>(&tray, c.signal));
  QSignalSpy clicked(&tray, &TrayController::clicked);
  QSignalSpy gone(&tray, &TrayController::wentWithoutTray);
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    QAction* action = tray.menu().findChild<QAction*>(QString::fromLatin1(commands[i].item));
    ASSERT_NE(action, nullptr) << commands[i].item;
    action->trigger();
    for (std::size_t j = 0; j < spies.size(); ++j)
      EXPECT_EQ(spies[j]->count(), j <= i ? 1 : 0)
          << commands[i].item << " told " << commands[j].item;
  }
  ASSERT_NE(tray.icon(), nullptr);
  Q_EMIT tray.icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicked.count(), 1);
  for (const auto& spy : spies) EXPECT_EQ(spy->count(), 1) << "a click chose no command";

  tray.goWithoutTray();
  EXPECT_EQ(gone.count(), 1);
  EXPECT_FALSE(tray.isTrayAvailable());
  EXPECT_FALSE(tray.icon()->isVisible());
}

}  // namespace
}  // namespace sonarix
