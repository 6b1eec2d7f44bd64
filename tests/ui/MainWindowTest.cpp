#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <iterator>
#include <string>
#include <vector>

#include "LayoutFaults.h"
#include "support/MainWindowFixture.h"
#include "SearchForm.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MainWindowFixture;

class MainWindowTest : public MainWindowFixture {};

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
    EXPECT_FALSE(Find<QLabel>(image)->isVisibleTo(form)) << image;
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
  QSignalSpy asked(form, &MainWindow::resetRequested);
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
    EXPECT_EQ(asked.count(), byEsc ? 2 : 1) << byEsc;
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

// Search asks for the query with the kind and the category as the radio
// buttons hold them; the window is busy from then on, its bar at the start.
TEST_F(MainWindowTest, SearchAsksForTheQueryKindAndCategoryTheControlsHold) {
  QSignalSpy asked(form, &MainWindow::searchRequested);
  QSignalSpy busy(form, &MainWindow::busyChanged);
  const struct {
    const char* mode;
    const char* category;
    SearchMode expectedMode;
    SearchCategory expectedCategory;
  } cases[] = {
      {"byNameButton", "inMp3Button", SearchMode::ForName, SearchCategory::WhereMP3},
      {"byNameButton", "inChordsButton", SearchMode::ForName, SearchCategory::WhereAccords},
      {"byWordsButton", "inChordsButton", SearchMode::ForWords, SearchCategory::WhereAccords},
      {"bySingerButton", "inMp3Button", SearchMode::ForSinger, SearchCategory::WhereMP3},
      {"bySingerButton", "inChordsButton", SearchMode::ForSinger, SearchCategory::WhereAccords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.category);
    Radio(c.category)->click();
    Radio(c.mode)->click();
    Combo()->setEditText(u"Кино"_s);
    ClickSearch();
    ASSERT_EQ(asked.count(), 1);
    const QList<QVariant> arguments = asked.takeFirst();
    EXPECT_EQ(arguments.at(0).toString(), u"Кино"_s);
    EXPECT_EQ(arguments.at(1).value<SearchMode>(), c.expectedMode);
    EXPECT_EQ(arguments.at(2).value<SearchCategory>(), c.expectedCategory);
    EXPECT_TRUE(form->isBusy());
    for (const char* control : {"searchBox", "byNameButton", "byWordsButton", "bySingerButton",
                                "inMp3Button", "inTextsButton", "inChordsButton", "resetButton",
                                "searchButton"})
      EXPECT_FALSE(Find<QWidget>(control)->isEnabled()) << control;
    EXPECT_TRUE(Progress()->isVisibleTo(form));
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_EQ(Items().value(0), u"Кино"_s);
    form->setIdle();
  }
  EXPECT_EQ(busy.count(), 2 * int(std::size(cases))) << "busy and idle once per search";
}

// While the controls do not exist their form holds what they held; the
// history given at start-up reaches the list whether they exist or not.
TEST_F(MainWindowTest, TheFormIsWhatTheControlsHoldWhetherTheyExistOrNot) {
  form->setHistory({u"b"_s, u"a"_s});
  EXPECT_FALSE(form->hasWidgets()) << "the history needs no controls";
  SearchForm kept = form->form();
  EXPECT_EQ(kept.history, (QStringList{u"b"_s, u"a"_s}));
  EXPECT_EQ(kept.text, QString());
  EXPECT_EQ(kept.mode, SearchMode::ForName);
  EXPECT_EQ(kept.category, SearchCategory::WhereMP3);
  EXPECT_EQ(Items(), kept.history) << "the controls made from the form";

  Radio("inChordsButton")->click();
  Radio("bySingerButton")->click();
  Combo()->setEditText(u"typed"_s);
  form->releaseWidgets();
  ASSERT_FALSE(form->hasWidgets());
  kept = form->form();
  EXPECT_EQ(kept.text, u"typed"_s);
  EXPECT_EQ(kept.mode, SearchMode::ForSinger);
  EXPECT_EQ(kept.category, SearchCategory::WhereAccords);

  for (const bool withControls : {false, true}) {
    SCOPED_TRACE(withControls ? "controls made" : "controls gone");
    if (withControls) form->buildWidgets();
    const QStringList history{withControls ? u"d"_s : u"c"_s};
    form->setHistory(history);
    EXPECT_EQ(form->history(), history);
    EXPECT_EQ(form->form().text, u"typed"_s) << "the query typed stays";
    EXPECT_EQ(form->form().mode, SearchMode::ForSinger);
    EXPECT_EQ(Items(), history);
    EXPECT_EQ(Combo()->currentText(), u"typed"_s);
    EXPECT_TRUE(Radio("bySingerButton")->isChecked());
    EXPECT_TRUE(Radio("inChordsButton")->isChecked());
  }
}

// What a close means is the application's: the window asks, and goes only
// when the handler hides it or ends the program; from then on it goes at once.
TEST_F(MainWindowTest, AClosedWindowAsksWhatTheCloseMeans) {
  QSignalSpy asked(form, &MainWindow::closeRequested);
  ShowAndWait();
  EXPECT_FALSE(form->close());
  EXPECT_EQ(asked.count(), 1);
  EXPECT_TRUE(form->isVisible()) << "no handler hid it";

  const auto hiding = QObject::connect(form, &MainWindow::closeRequested, form, &QWidget::hide);
  EXPECT_FALSE(form->close());
  EXPECT_EQ(asked.count(), 2);
  EXPECT_FALSE(form->isVisible());
  QObject::disconnect(hiding);

  ShowAndWait();
  QObject::connect(form, &MainWindow::closeRequested, form, &MainWindow::closeForGood);
  EXPECT_TRUE(form->close()) << "the close under way is the program's end";
  EXPECT_EQ(asked.count(), 3);
  EXPECT_FALSE(form->isVisible());
  ShowAndWait();
  EXPECT_TRUE(form->close());
  EXPECT_EQ(asked.count(), 3) << "closes after the end ask nothing";
}

TEST_F(MainWindowTest, ClosingForGoodClosesAtOnceWithoutAsking) {
  QSignalSpy asked(form, &MainWindow::closeRequested);
  ShowAndWait();
  form->closeForGood();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(asked.count(), 0);
}

// Showing and hiding are told once each; minimising, or showing a shown
// window, is neither.
TEST_F(MainWindowTest, ShowingAndHidingAreTold) {
  QSignalSpy changed(form, &MainWindow::visibilityChanged);
  ShowAndWait();
  form->showSearch();
  form->showMinimized();
  form->showSearch();
  form->hide();
  form->hide();
  std::vector<bool> told;
  for (const QList<QVariant>& arguments : changed) told.push_back(arguments.at(0).toBool());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace sonarix
