#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <set>
#include <vector>

#include "LayoutFaults.h"
#include "MainWindowFixture.h"
#include "MessageBoxCatcher.h"
#include "Placement.h"
#include "SearchRun.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MainWindowFixture;
using test::MessageBoxCatcher;

// Enabled state of every input control: idle, busy.
struct ControlState {
  const char* name;
  bool idle;
  bool busy;
};
constexpr ControlState StateTable[] = {
    {"searchBox", true, false},          {"byNameButton", true, false},
    {"byWordsButton", true, false},     {"bySingerButton", true, false},
    {"inMp3Button", true, false},     {"inTextsButton", false, false},
    {"inChordsButton", true, false}, {"resetButton", false, false},
    {"searchButton", false, false},
};

class MainWindowTest : public MainWindowFixture {
 protected:
  void ExpectIdle(const char* when) const {
    for (const auto& c : StateTable)
      EXPECT_EQ(Find<QWidget>(c.name)->isEnabled(), c.idle) << c.name << " " << when;
    EXPECT_EQ(Combo()->currentText(), QString()) << when;
    EXPECT_TRUE(Radio("byNameButton")->isChecked()) << when;
    EXPECT_TRUE(Radio("inMp3Button")->isChecked()) << when;
    EXPECT_FALSE(Radio("inTextsButton")->isChecked()) << when;
    EXPECT_FALSE(Progress()->isVisibleTo(form.get())) << when;
    EXPECT_TRUE(Find<QLabel>("descriptionLabel")->isVisibleTo(form.get())) << when;
    EXPECT_FALSE(Timer()->isActive()) << when;
    EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey()) << when;
    EXPECT_FALSE(form->isBusy()) << when;
  }
  void ExpectBusy(const char* when) const {
    for (const auto& c : StateTable)
      EXPECT_EQ(Find<QWidget>(c.name)->isEnabled(), c.busy) << c.name << " " << when;
    EXPECT_TRUE(Timer()->isActive()) << when;
    EXPECT_TRUE(form->isBusy()) << when;
  }
  // Types text into the query box, key by key, as the window system delivers
  // keys: to the box, which hands them to its line edit (Qt Test's own helpers
  // know ASCII only).
  static QByteArray PixelsOf(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  }
  void Type(const QString& text) const {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Combo(), &press);
      QApplication::sendEvent(Combo(), &release);
    }
  }
  const char* FocusName() const {
    return form->focusWidget() ? form->focusWidget()->metaObject()->className() : "no focus";
  }
  bool QueryBoxHasFocus() const {
    return form->focusWidget() == Edit() || form->focusWidget() == Combo();
  }
  void ShowAndWait() const {
    form->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Plays the client's part: the request ends with an error and no outcome
  // event, which the window tells as a failure (the box is closed at once).
  void EndRequestWithoutOutcome() const {
    form->httpClient().abort();
    MessageBoxCatcher told;
    Q_EMIT form->httpClient().errorOccurred();
  }
  ScreenPoint ExpectedCorner() const {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                           {form->frameGeometry().width(), form->frameGeometry().height()});
  }
};

TEST_F(MainWindowTest, LayoutCaptionsAndWindowSettings) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Sonarix"));
  EXPECT_EQ(form->size(), QSize(307, 153));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->font().families().value(0), QStringLiteral("MS Sans Serif"));

  const struct {
    const char* name;
    const char16_t* caption;
  } captions[] = {
      {"findForGroup", u"  Поиск по  "},
      {"byNameButton", u" Названию песни"},
      {"byWordsButton", u" Фразе из песни"},
      {"bySingerButton", u" По исполнителю"},
      {"findWhereGroup", u"  Искать  "},
      {"inMp3Button", u" MP3"},
      {"inTextsButton", u" Текст"},
      {"inChordsButton", u" Аккорды"},
      {"resetButton", u"Сброс"},
      {"searchButton", u"Искать"},
      {"descriptionLabel", u"Быстрый поиск музыки в сети Internet"},
  };
  for (const auto& c : captions) {
    auto* widget = Find<QWidget>(c.name);
    const QString caption = QString::fromUtf16(c.caption);
    QString shown;
    if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    EXPECT_EQ(shown, caption) << c.name;
  }
  // Nothing overlaps or leaves the window, idle or with the bar up (which
  // covers the description by design).
  EXPECT_EQ(test::LayoutFaults(*form), std::vector<std::string>{});
  Progress()->show();
  EXPECT_EQ(test::LayoutFaults(*form, {{QStringLiteral("progressBar"), QStringLiteral("descriptionLabel")}}),
            std::vector<std::string>{});
  EXPECT_EQ(Progress()->geometry(), Find<QLabel>("descriptionLabel")->geometry())
      << "the bar stands in the description's place";
  Progress()->hide();

  auto* label = Find<QLabel>("descriptionLabel");
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->font().pixelSize(), 11);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  EXPECT_EQ(Progress()->minimum(), 0);
  EXPECT_EQ(Progress()->maximum(), 25);
  // When shown the bar covers the label.
  EXPECT_GT(form->children().indexOf(Progress()), form->children().indexOf(label));
  EXPECT_FALSE(Button("resetButton")->autoDefault());
  EXPECT_FALSE(Button("searchButton")->autoDefault());
  EXPECT_EQ(Combo()->insertPolicy(), QComboBox::NoInsert);
  for (const char* image : {"frameImage1", "frameImage2", "frameImage3", "frameImage4", "idleImage"})
    EXPECT_FALSE(Find<QLabel>(image)->isVisibleTo(form.get())) << image;
}

TEST_F(MainWindowTest, TabOrderEndsWithTheQueryBox) {
  const char* expected[] = {"byNameButton",  "byWordsButton", "bySingerButton",
                            "inMp3Button", "inTextsButton", "inChordsButton",
                            "resetButton",         "searchButton",        "searchBox"};
  QWidget* widget = Find<QWidget>(expected[0]);
  for (const char* name : expected) {
    while (widget->objectName().isEmpty() || !(widget->focusPolicy() & Qt::TabFocus))
      widget = widget->nextInFocusChain();
    EXPECT_EQ(widget->objectName(), QString::fromLatin1(name));
    widget = widget->nextInFocusChain();
  }
}

TEST_F(MainWindowTest, StartsHiddenAndIdleWithTheTrayIconAndItsMenu) {
  EXPECT_FALSE(form->isVisible());
  ExpectIdle("at start");
  EXPECT_FALSE(form->exitRequested());
  EXPECT_EQ(form->iconFrame(), 1);
  EXPECT_EQ(form->appDir(), dir.path() + u'/');
  EXPECT_EQ(Tray()->toolTip(), QStringLiteral("Sonarix - Быстрый поиск музыки в сети Internet"));
  EXPECT_EQ(Timer()->interval(), 250);

  QMenu* menu = Tray()->contextMenu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* name;
    const char16_t* caption;
  } items[] = {{"findAction", u"Найти"},      {"findSeparator", nullptr},          {"networkAction", u"Настройка сети"},
               {"aboutAction", u"О программе"}, {"exitSeparator", nullptr},        {"exitAction", u"Выход"}};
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
  EXPECT_FALSE(form->idleIcon().isNull());
  EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey());
  EXPECT_EQ(form->windowIcon().cacheKey(), form->idleIcon().cacheKey());
  std::set<QByteArray> pictures{PixelsOf(form->idleIcon())};
  for (const QIcon& frame : form->iconFrames()) {
    EXPECT_FALSE(frame.isNull());
    pictures.insert(PixelsOf(frame));
  }
  EXPECT_EQ(pictures.size(), 5u);
  // Drawn at each size a panel asks, from 16 to 64 pixels.
  for (const QIcon& icon : {form->idleIcon(), form->iconFrames()[0], form->iconFrames()[3]})
    for (const int size : {16, 22, 32, 48, 64})
      EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

TEST_F(MainWindowTest, BusyAndIdleStates) {
  Type(QStringLiteral("abc"));
  Radio("bySingerButton")->click();
  Radio("inChordsButton")->click();
  Progress()->show();
  form->setBusy();
  ExpectBusy("after setBusy");
  // Checks, text and bar are left as they were.
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("abc"));
  EXPECT_TRUE(Radio("bySingerButton")->isChecked());
  EXPECT_TRUE(Radio("inChordsButton")->isChecked());
  EXPECT_TRUE(Progress()->isVisibleTo(form.get()));

  form->setIdle();
  ExpectIdle("after setIdle");
  EXPECT_FALSE(form->isVisible());  // setIdle never shows the window
}

TEST_F(MainWindowTest, SetIdleFocusesTheQueryBoxOnlyWhenShown) {
  ShowAndWait();
  Button("resetButton")->setFocus();
  form->setBusy();
  form->setIdle();
  EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
}

TEST_F(MainWindowTest, SearchAndResetFollowTheQueryText) {
  auto* search = Button("searchButton");
  auto* reset = Button("resetButton");
  Type(QStringLiteral("a"));
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
  QTest::keyClick(Combo(), Qt::Key_Backspace);
  EXPECT_FALSE(search->isEnabled());
  EXPECT_FALSE(reset->isEnabled());
  Type(QStringLiteral(" "));  // one blank counts
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
  QTest::keyClick(Combo(), Qt::Key_Backspace);

  Combo()->addItems({QStringLiteral("first"), QStringLiteral("second")});
  Combo()->setEditText(QString());
  EXPECT_FALSE(search->isEnabled());
  Combo()->showPopup();
  QAbstractItemView* list = Combo()->view();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(1, 0)).center());
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("second"));
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
}

TEST_F(MainWindowTest, TypingCompletesFromTheFirstMatchingEntryIgnoringCase) {
  Combo()->addItems({QStringLiteral("Zeta"), QStringLiteral("ABcd"), QStringLiteral("abXY")});
  Combo()->setEditText(QString());
  ShowAndWait();
  Type(QStringLiteral("ab"));
  EXPECT_EQ(Edit()->text(), QStringLiteral("abcd"));  // typed part as typed
  EXPECT_EQ(Edit()->selectedText(), QStringLiteral("cd"));
  Type(QStringLiteral("X"));  // further typing replaces the completed rest
  EXPECT_EQ(Edit()->text(), QStringLiteral("abXY"));
  EXPECT_EQ(Edit()->selectedText(), QStringLiteral("Y"));
}

TEST_F(MainWindowTest, ModeRulesForTheCategory) {
  auto* mp3 = Radio("inMp3Button");
  auto* chords = Radio("inChordsButton");
  auto* text = Radio("inTextsButton");

  Radio("byWordsButton")->click();  // phrase while MP3 is checked
  EXPECT_TRUE(chords->isChecked());
  EXPECT_FALSE(mp3->isChecked());
  EXPECT_FALSE(mp3->isEnabled());
  Radio("byNameButton")->click();
  EXPECT_TRUE(mp3->isEnabled());
  EXPECT_TRUE(chords->isChecked());  // the category stays

  Radio("byWordsButton")->click();  // phrase while chords is checked
  EXPECT_TRUE(chords->isChecked());
  EXPECT_FALSE(mp3->isEnabled());
  Radio("bySingerButton")->click();
  EXPECT_TRUE(mp3->isEnabled());
  EXPECT_TRUE(chords->isChecked());
  mp3->click();
  EXPECT_TRUE(mp3->isChecked());

  for (const char* mode : {"byNameButton", "byWordsButton", "bySingerButton"}) {
    Radio(mode)->click();
    EXPECT_FALSE(text->isEnabled()) << mode;
    text->click();
    EXPECT_FALSE(text->isChecked()) << mode;
  }
}

TEST_F(MainWindowTest, ResetAndEscEmptyTextAndList) {
  for (const bool byEsc : {false, true}) {
    Combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
    Combo()->setEditText(QString());
    Type(QStringLiteral("query"));
    if (byEsc)
      QTest::keyClick(Combo(), Qt::Key_Escape);
    else
      Button("resetButton")->click();
    EXPECT_EQ(Combo()->count(), 0) << byEsc;
    EXPECT_EQ(Combo()->currentText(), QString()) << byEsc;
    EXPECT_FALSE(Button("searchButton")->isEnabled()) << byEsc;
    EXPECT_FALSE(Button("resetButton")->isEnabled()) << byEsc;
  }
}

TEST_F(MainWindowTest, EscInTheDroppedDownListEmptiesItAndClosesIt) {
  ShowAndWait();
  Combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
  Combo()->showPopup();
  ASSERT_TRUE(Combo()->view()->isVisible());
  QTest::keyClick(Combo()->view(), Qt::Key_Escape);
  EXPECT_FALSE(Combo()->view()->isVisible());
  EXPECT_EQ(Combo()->count(), 0);
  EXPECT_EQ(Combo()->currentText(), QString());
}

TEST_F(MainWindowTest, EnterInTheEmptyBoxSearchesForTheEmptyQuery) {
  MessageBoxCatcher catcher;
  // The window system hands keys to the box; a key may also be sent to its line edit.
  for (QWidget* receiver : {static_cast<QWidget*>(Combo()), static_cast<QWidget*>(Edit())}) {
    Combo()->clear();
    Combo()->addItem(QStringLiteral("old"));
    Combo()->setEditText(QString());
    ASSERT_FALSE(Button("searchButton")->isEnabled());
    QTest::keyClick(receiver, Qt::Key_Return);
    ExpectBusy("after Enter");
    EXPECT_EQ(Items(), (QStringList{QString(), QStringLiteral("old")}));
    EndRequestWithoutOutcome();
    ExpectIdle("after the request ended");
  }
  EXPECT_EQ(catcher.Boxes().size(), 2u) << "each run told as failed";
}

TEST_F(MainWindowTest, EnterInTheDroppedDownListSearchesForTheHighlightedEntry) {
  ShowAndWait();
  Combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
  Combo()->setEditText(QStringLiteral("typed"));
  Combo()->showPopup();
  QAbstractItemView* list = Combo()->view();
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_FALSE(list->isVisible());
  ExpectBusy("after Enter in the list");
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("two"));
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  EndRequestWithoutOutcome();
}

TEST_F(MainWindowTest, SearchRunEndingWithoutAnOutcomeIsToldAndReturnsToIdle) {
  bool busyWhileShown = false;
  MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form->isBusy(); });
  ShowAndWait();
  Type(QStringLiteral("Кино"));
  Radio("bySingerButton")->click();
  Button("searchButton")->click();
  ExpectBusy("while the request runs");
  EXPECT_TRUE(Progress()->isVisibleTo(form.get()));
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("Кино"));
  EndRequestWithoutOutcome();
  ExpectIdle("after the request ended");
  EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
  EXPECT_EQ(Items(), QStringList{QStringLiteral("Кино")});
  ASSERT_EQ(catcher.Boxes().size(), 1u);
  EXPECT_EQ(catcher.Boxes()[0].text,
            QStringLiteral("Не удалось получить данные с сервера, повторите попытку!"));
  EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
  EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_TRUE(busyWhileShown);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(QFile::exists(ResultPath()));
}

TEST_F(MainWindowTest, HistoryKeepsTheNewestFirstWithoutDuplicates) {
  for (const char* query : {"a", "b", "a", "c"}) {
    Combo()->setEditText(QString::fromLatin1(query));
    ClickSearch();
    EndRequestWithoutOutcome();
  }
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
  for (int i = 0; i < 40; ++i) {
    Combo()->setEditText(QString::number(i));
    ClickSearch();
    EndRequestWithoutOutcome();
  }
  EXPECT_EQ(Combo()->count(), 35);
  EXPECT_EQ(Combo()->itemText(0), QStringLiteral("39"));
}

TEST_F(MainWindowTest, ProgressCountsBlocksUpToTheMaximum) {
  Type(QStringLiteral("x"));
  ClickSearch();
  HttpClient& http = form->httpClient();
  Q_EMIT http.bytesReceived();
  EXPECT_EQ(Progress()->value(), 1);
  for (int i = 0; i < 30; ++i) Q_EMIT http.bytesReceived();
  EXPECT_EQ(Progress()->value(), 25);
  http.abort();
  form->setIdle();
}

TEST_F(MainWindowTest, FailuresAreToldWhileStillBusyThenIdle) {
  const struct {
    void (HttpClient::*event)();
    const char16_t* message;
  } failures[] = {
      {&HttpClient::hostNotFound, u"Сервер не найден!"},
      {&HttpClient::connectionFailed, u"Не удалось соединиться с сервером!"},
      {&HttpClient::failed, u"Не удалось получить данные с сервера, повторите попытку!"},
  };
  for (const auto& failure : failures) {
    bool busyWhileShown = false;
    MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form->isBusy(); });
    Combo()->setEditText(QStringLiteral("q"));
    ClickSearch();
    form->httpClient().abort();  // the test plays the client's part
    (form->httpClient().*failure.event)();
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, QString::fromUtf16(failure.message));
    EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
    EXPECT_TRUE(busyWhileShown);
    ExpectIdle("after the message");
    EXPECT_FALSE(form->isVisible());  // a hidden window stays hidden
  }
}

TEST_F(MainWindowTest, SuccessWritesTheResultFileShowsTheResultsAndHides) {
  ShowAndWait();
  writeResultFile("an older and longer page");
  Type(QStringLiteral("q"));
  ClickSearch();
  form->httpClient().abort();
  Q_EMIT form->httpClient().succeeded();
  ExpectIdle("after success");
  EXPECT_EQ(Progress()->value(), 25);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(peers.results->isVisible());
  QFile file(ResultPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray());  // the placeholder client's empty body
}

TEST_F(MainWindowTest, AFailedHandOffIsDroppedWithTheWindowIdle) {
  MessageBoxCatcher catcher;
  ShowAndWait();
  ASSERT_TRUE(QDir(form->appDir()).mkdir(QStringLiteral("temp.html")));  // cannot be written
  Type(QStringLiteral("q"));
  ClickSearch();
  form->httpClient().abort();
  Q_EMIT form->httpClient().succeeded();
  ExpectIdle("after the failed hand-off");
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(peers.results->isVisible());
  EXPECT_TRUE(catcher.Boxes().empty());
}

// A page the results window cannot open ends the hand-off with the standard
// error report, each time; the main window stays shown and idle, and the next
// search goes on as usual.
TEST_F(MainWindowTest, APageThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
  struct Case {
    const char* what;
    bool browserMissing;
    const char* told;
  };
  const Case cases[] = {
      {"the browser program missing", true, "Не найдена программа просмотра результатов"},
      {"the page file missing", false, "Не удалось открыть страницу результатов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Destroy();
    Create(true);
    if (c.browserMissing)
      peers.results = std::make_unique<BrowserClient>(dir.filePath(QStringLiteral("no/sonarix-browser")));
    auto* run = form->findChild<SearchRun*>();
    ASSERT_NE(run, nullptr);
    ShowAndWait();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      MessageBoxCatcher catcher;
      Type(QStringLiteral("q"));
      ClickSearch();
      form->httpClient().abort();
      if (c.browserMissing) {
        Q_EMIT form->httpClient().succeeded();
      } else {
        // The page file is gone by the time it is handed over.
        Q_EMIT run->pageReceived();
        Q_EMIT run->pageSaved(dir.filePath(QStringLiteral("gone/temp.html")));
      }
      ASSERT_EQ(catcher.Boxes().size(), 1u);
      EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
      EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
      EXPECT_TRUE(catcher.Boxes()[0].text.startsWith(QString::fromUtf8(c.told))) << catcher.Boxes()[0].text.toStdString();
      ExpectIdle("after the report");
      EXPECT_TRUE(form->isVisible());
      EXPECT_FALSE(peers.results->isVisible());
      EXPECT_FALSE(peers.results->isRunning());
    }
    if (!c.browserMissing) {
      // A page that is there is shown as usual.
      MessageBoxCatcher catcher;
      Type(QStringLiteral("q"));
      ClickSearch();
      form->httpClient().abort();
      Q_EMIT form->httpClient().succeeded();
      EXPECT_TRUE(catcher.Boxes().empty());
      EXPECT_FALSE(form->isVisible());
      EXPECT_TRUE(peers.results->isVisible());
    }
  }
}

TEST_F(MainWindowTest, CloseOnlyHides) {
  QSignalSpy closed(form.get(), &MainWindow::closed);
  ShowAndWait();
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->exitRequested());
  EXPECT_EQ(closed.count(), 0);
  // During a search too: the run goes on and ends while hidden.
  ShowAndWait();
  Type(QStringLiteral("q"));
  ClickSearch();
  form->close();
  EXPECT_FALSE(form->isVisible());
  EndRequestWithoutOutcome();
  ExpectIdle("after a run ended while hidden");
  ShowAndWait();
  EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
}

TEST_F(MainWindowTest, ShowingPlacesTheWindowAtTheBottomRightEveryTime) {
  ShowAndWait();
  const ScreenPoint corner = ExpectedCorner();
  EXPECT_EQ(form->pos(), QPoint(corner.left, corner.top));
  form->move(100, 100);
  form->showSearch();  // already shown: back to the corner
  EXPECT_EQ(form->pos(), QPoint(corner.left, corner.top));
  form->move(100, 100);
  form->hide();
  form->show();
  EXPECT_EQ(form->pos(), QPoint(corner.left, corner.top));
}

TEST_F(MainWindowTest, FindBringsBackAMinimisedWindow) {
  ShowAndWait();
  form->showMinimized();
  form->showSearch();
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowTest, ShowingWhileBusyLeavesTheFocusAlone) {
  Type(QStringLiteral("q"));
  ClickSearch();
  form->showSearch();
  ExpectBusy("shown during a search");
  EXPECT_FALSE(QueryBoxHasFocus());
  EndRequestWithoutOutcome();
}

TEST_F(MainWindowTest, TrayActivationTogglesOncePerClick) {
  using Reasons = std::vector<QSystemTrayIcon::ActivationReason>;
  constexpr auto T = QSystemTrayIcon::Trigger;
  constexpr auto D = QSystemTrayIcon::DoubleClick;
  const struct {
    const char* tray;
    Reasons singleClick;
    Reasons doubleClick;
  } trays[] = {
      {"Windows, macOS", {T}, {T, D}},
      {"StatusNotifierItem", {T}, {T, T}},
  };
  for (const auto& tray : trays) {
    const auto click = [this](const Reasons& reasons) {
      for (auto reason : reasons) Q_EMIT Tray()->activated(reason);
    };
    click(tray.singleClick);
    EXPECT_TRUE(form->isVisible()) << tray.tray;
    click(tray.singleClick);
    EXPECT_FALSE(form->isVisible()) << tray.tray;
    EXPECT_FALSE(form->exitRequested()) << tray.tray;
    click(tray.doubleClick);  // shown and hidden again
    EXPECT_FALSE(form->isVisible()) << tray.tray;
    click(tray.singleClick);
    click(tray.doubleClick);
    EXPECT_TRUE(form->isVisible()) << tray.tray;
    form->hide();
  }
}

// With an XEmbed tray (X11) Qt's own top-level widget shows the icon; each
// left release on it is a click, and the activation signals are not.
TEST_F(MainWindowTest, XEmbedTrayTogglesOncePerLeftRelease) {
  QWidget xembedIcon;
  xembedIcon.setObjectName(QStringLiteral("QSystemTrayIconSys"));
  xembedIcon.resize(22, 22);
  Destroy();
  Create(true);
  const auto release = [&](Qt::MouseButton button) {
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), button,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&xembedIcon, &event);
  };
  release(Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick})
    Q_EMIT Tray()->activated(reason);
  EXPECT_TRUE(form->isVisible());
  release(Qt::LeftButton);  // a double click: two releases
  release(Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  release(Qt::RightButton);
  release(Qt::MiddleButton);
  EXPECT_TRUE(form->isVisible());
  release(Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  Destroy();
}

TEST_F(MainWindowTest, TrayMiddleAndRightButtonsLeaveTheWindowAlone) {
  for (const bool shown : {false, true}) {
    if (shown) form->showSearch();
    for (auto reason : {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context,
                        QSystemTrayIcon::Unknown}) {
      Q_EMIT Tray()->activated(reason);
      EXPECT_EQ(form->isVisible(), shown) << reason;
    }
  }
}

TEST_F(MainWindowTest, TrayClickDuringASearchTogglesTheBusyWindow) {
  Type(QStringLiteral("q"));
  ClickSearch();
  Q_EMIT Tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form->isVisible());
  ExpectBusy("shown from the tray");
  Q_EMIT Tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Timer()->isActive());
  EndRequestWithoutOutcome();
}

TEST_F(MainWindowTest, AnimationContinuesItsCycleAcrossSearches) {
  const auto& frames = form->iconFrames();
  const auto tick = [&]() {
    const int shown = form->iconFrame();
    Tick();
    EXPECT_EQ(Tray()->icon().cacheKey(), frames[std::size_t(shown - 1)].cacheKey());
    return shown;
  };
  form->setBusy();
  EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey());  // until the first tick
  std::vector<int> first;
  for (int i = 0; i < 3; ++i) first.push_back(tick());
  EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
  form->setIdle();
  EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey());
  EXPECT_EQ(form->iconFrame(), 4);

  form->setBusy();
  std::vector<int> second;
  for (int i = 0; i < 6; ++i) second.push_back(tick());
  EXPECT_EQ(second, (std::vector<int>{4, 1, 2, 3, 4, 1}));
  form->setIdle();
}

TEST_F(MainWindowTest, ExitDeletesTheResultFileAndAllowsTheClose) {
  QSignalSpy closed(form.get(), &MainWindow::closed);
  ShowAndWait();
  writeResultFile("page");
  form->exitProgram();
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_TRUE(form->exitRequested());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowTest, ExitWithoutAResultFileGoesOn) {
  QSignalSpy closed(form.get(), &MainWindow::closed);
  form->exitProgram();
  EXPECT_TRUE(form->exitRequested());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowTest, ExitDuringASearchAbandonsIt) {
  MessageBoxCatcher catcher;
  QSignalSpy closed(form.get(), &MainWindow::closed);
  Type(QStringLiteral("q"));
  ClickSearch();
  form->exitProgram();
  EXPECT_FALSE(form->httpClient().isRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(peers.results->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowTest, WithoutANotificationAreaClosingIsTheExit) {
  Destroy();
  Create(false);
  QSignalSpy closed(form.get(), &MainWindow::closed);
  ShowAndWait();
  writeResultFile("page");
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(form->exitRequested());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

// A notification area that comes after the start: the icon is made there and
// from then on closing the window only hides it, as with a tray from the start.
TEST_F(MainWindowTest, ATrayThatAppearsLaterIsAdopted) {
  Destroy();
  Create(false);
  QSignalSpy closed(form.get(), &MainWindow::closed);
  EXPECT_EQ(form->findChild<QSystemTrayIcon*>(), nullptr) << "no icon without a tray";
  EXPECT_FALSE(form->isTrayAvailable());
  // Busy and idle without an icon to animate.
  form->setBusy();
  form->setIdle();
  // Adopted while busy, the icon animates from the start.
  form->setBusy();

  ShowAndWait();
  form->adoptTray();
  EXPECT_TRUE(form->isTrayAvailable());
  ASSERT_NE(Tray(), nullptr);
  Tick();
  EXPECT_EQ(Tray()->icon().cacheKey(), form->iconFrames()[0].cacheKey()) << "the first frame after a tick";
  form->setIdle();
  EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey());
  ASSERT_NE(Tray()->contextMenu(), nullptr);
  EXPECT_EQ(Tray()->contextMenu()->objectName(), QStringLiteral("trayMenu"));
  EXPECT_FALSE(Tray()->toolTip().isEmpty());
  EXPECT_TRUE(form->isVisible()) << "the window shown at start stays";
  form->adoptTray();
  EXPECT_EQ(form->findChildren<QSystemTrayIcon*>().size(), 1) << "a tray that restarts keeps the one icon";

  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->exitRequested());
  EXPECT_EQ(closed.count(), 0);
  // The icon's click brings it back, and toggle() does what the click does.
  Q_EMIT Tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form->isVisible());
  form->toggle();
  EXPECT_FALSE(form->isVisible());
  form->toggle();
  EXPECT_TRUE(form->isVisible());
}

// A notification area that goes leaves the program as one there was never:
// the window shown at the corner, closing it "Выход"; the icon hidden, so that
// the next tray shows it afresh, and then closing only hides the window.
TEST_F(MainWindowTest, ATrayThatGoesLeavesTheWindowAsTheProgramUntilOneIsBack) {
  QSignalSpy closed(form.get(), &MainWindow::closed);
  ASSERT_NE(Tray(), nullptr);
  QSystemTrayIcon* icon = Tray();
  ASSERT_TRUE(icon->isVisible());
  form->setBusy();

  form->goWithoutTray();
  EXPECT_FALSE(form->isTrayAvailable());
  EXPECT_FALSE(icon->isVisible()) << "an icon left shown with no tray to show it";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())) << "the window is the program now";
  Tick();
  EXPECT_EQ(icon->icon().cacheKey(), form->iconFrames()[0].cacheKey()) << "the hidden icon animates on";

  form->adoptTray();
  EXPECT_TRUE(form->isTrayAvailable());
  EXPECT_EQ(form->findChildren<QSystemTrayIcon*>(), QList<QSystemTrayIcon*>{icon}) << "the one icon, shown again";
  EXPECT_TRUE(icon->isVisible());
  EXPECT_TRUE(form->isVisible()) << "the window shown meanwhile stays";
  form->setIdle();
  EXPECT_EQ(icon->icon().cacheKey(), form->idleIcon().cacheKey());
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 0);

  // Gone again while the window is hidden: it comes up, and closing it ends the program.
  form->goWithoutTray();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  writeResultFile("page");
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(form->exitRequested());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_EQ(closed.count(), 1);
}

// The controls are made at the first showing and may go while the window is
// hidden and idle; made again, they hold what they held.
TEST_F(MainWindowTest, ControlsComeBackAsTheyWereLeft) {
  EXPECT_FALSE(form->hasWidgets()) << "no controls before the window is shown";
  EXPECT_TRUE(form->iconFrames()[0].availableSizes().contains(QSize(16, 16)));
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
  form->setBusy();
  form->releaseWidgets();
  EXPECT_TRUE(form->hasWidgets()) << "kept while busy";
  form->setIdle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShowAndWait();
    Combo()->clear();
    for (int i = 1; i <= 35; ++i) Combo()->addItem(u"запрос %1"_s.arg(i));
    Radio(c.category)->click();
    Radio(c.mode)->click();
    Combo()->setEditText(c.text);
    const QStringList history = Items();

    form->releaseWidgets();
    EXPECT_TRUE(form->hasWidgets()) << "kept while shown";
    form->close();
    form->releaseWidgets();
    EXPECT_FALSE(form->hasWidgets());
    EXPECT_EQ(form->findChildren<QWidget*>(), QList<QWidget*>());
    EXPECT_EQ(form->history(), history) << "what the exit saves meanwhile";

    ShowAndWait();
    EXPECT_EQ(Items(), history);
    EXPECT_EQ(Combo()->currentText(), c.text);
    EXPECT_TRUE(Radio(c.mode)->isChecked());
    EXPECT_TRUE(Radio(c.category)->isChecked());
    EXPECT_EQ(Radio("inMp3Button")->isEnabled(), c.mp3Enabled);
    EXPECT_EQ(Button("searchButton")->isEnabled(), !c.text.isEmpty());
    EXPECT_EQ(Button("resetButton")->isEnabled(), !c.text.isEmpty());
    EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    const ScreenPoint corner = ExpectedCorner();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(corner.left, corner.top));
    form->close();
  }

  // Idle while the controls are gone (a search abandoned), the window comes
  // back idle.
  form->releaseWidgets();
  ASSERT_FALSE(form->hasWidgets());
  form->setIdle();
  EXPECT_FALSE(form->hasWidgets());
  ShowAndWait();
  ExpectIdle("made again after an idle state");
}

TEST_F(MainWindowTest, DialogsShowModallyAndASecondShowingIsReported) {
  const struct {
    const char* item;
    QDialog* dialog;
  } commands[] = {{"aboutAction", peers.about.get()}, {"networkAction", peers.options.get()}};
  for (const auto& c : commands) {
    MessageBoxCatcher catcher;
    ShowAndWait();
    Type(QStringLiteral("typed"));
    bool ran = false;
    QTimer::singleShot(0, c.dialog, [&] {
      ran = true;
      EXPECT_TRUE(c.dialog->isVisible());
      // The main window refuses input while the dialog is open...
      QTest::mouseClick(Button("resetButton"), Qt::LeftButton);
      EXPECT_EQ(Combo()->currentText(), QStringLiteral("typed"));
      // ...while the tray menu's commands work.
      Choose(c.item);
      EXPECT_TRUE(c.dialog->isVisible());
      Tray()->contextMenu()->findChild<QAction*>(QStringLiteral("findAction"))->trigger();
      EXPECT_TRUE(form->isVisible());
      c.dialog->close();
    });
    Choose(c.item);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(c.dialog->isVisible());
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
    EXPECT_EQ(catcher.Boxes()[0].text,
              QStringLiteral("Окно уже открыто: его нельзя показать модально ещё раз."));
    Button("resetButton")->click();
  }
}

}  // namespace
}  // namespace sonarix
