/*
 * Works the main window as a user would, clicking and typing into controls found by object name,
 * then compares the controls, the window's signals and the state returned by form(). The window
 * asks for searches, resets and closes by signal, and a QSignalSpy must exist before the action it
 * counts. The controls can come and go while the window lives: releaseWidgets() drops them and
 * keeps their state, and buildWidgets() makes them again, so a control's pointer must not be used
 * across a release.
 */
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
#include "SearchForm.h"
#include "support/MainWindowFixture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MainWindowFixture;

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, LayoutCaptionsAndWindowSettings) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sonarix"));
  EXPECT_EQ(form_->size(), QSize(307, 153));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form_->font().pixelSize(), 11);
  EXPECT_EQ(form_->font().families().value(0), QStringLiteral("MS Sans Serif"));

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
  // The widget's class decides where its caption is read: a title for group boxes, a text for
  // buttons and labels. Any other class leaves shown empty and fails the comparison. The blanks in
  // the captions count.
  for (const auto& c : captions) {
    auto* widget = find<QWidget>(c.name);
    const QString caption = QString::fromUtf16(c.caption);
    QString shown;
    if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    EXPECT_EQ(shown, caption) << c.name;
  }
  // Nothing overlaps or leaves the window, idle or with the bar up (which
  // covers the description by design).
  EXPECT_EQ(test::layoutFaults(*form_), std::vector<std::string>{});
  // layoutFaults() skips hidden widgets, so the first call never looked at the bar. Now only the
  // named pair may overlap; the bar touching anything else is still reported.
  progress()->show();
  EXPECT_EQ(test::layoutFaults(
                *form_, {{QStringLiteral("progressBar"), QStringLiteral("descriptionLabel")}}),
            std::vector<std::string>{});
  EXPECT_EQ(progress()->geometry(), find<QLabel>("descriptionLabel")->geometry())
      << "the bar stands in the description's place";
  progress()->hide();

  auto* label = find<QLabel>("descriptionLabel");
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->font().pixelSize(), 11);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  EXPECT_EQ(progress()->minimum(), 0);
  EXPECT_EQ(progress()->maximum(), 25);
  // When shown the bar covers the label.
  EXPECT_GT(form_->children().indexOf(progress()), form_->children().indexOf(label));
  EXPECT_FALSE(button("resetButton")->autoDefault());
  EXPECT_FALSE(button("searchButton")->autoDefault());
  // With Qt's default policy, Enter would add the typed text to the list by itself. NoInsert
  // leaves the entries to the program.
  EXPECT_EQ(combo()->insertPolicy(), QComboBox::NoInsert);
  // isVisibleTo() asks whether the image would show if the window did. isVisible() is false for
  // every child of a hidden window and would prove nothing.
  for (const char* image :
       {"frameImage1", "frameImage2", "frameImage3", "frameImage4", "idleImage"})
    EXPECT_FALSE(find<QLabel>(image)->isVisibleTo(form_)) << image;
}

// Follows the focus chain from the first button and compares each named stop with the list. A
// disabled control keeps its focus policy, so inTextsButton is expected here although it cannot be
// chosen.
TEST_F(MainWindowTest, TabOrderEndsWithTheQueryBox) {
  const char* expected[] = {"byNameButton", "byWordsButton", "bySingerButton",
                            "inMp3Button",  "inTextsButton", "inChordsButton",
                            "resetButton",  "searchButton",  "searchBox"};
  QWidget* widget = find<QWidget>(expected[0]);
  for (const char* name : expected) {
    // Passes over Qt's unnamed inner widgets and those Tab does not stop at. The chain is a ring,
    // so there is no null end to guard against.
    while (widget->objectName().isEmpty() || !(widget->focusPolicy() & Qt::TabFocus))
      widget = widget->nextInFocusChain();
    EXPECT_EQ(widget->objectName(), QString::fromLatin1(name));
    // Steps off the widget just matched, or the next name would be compared with it again.
    widget = widget->nextInFocusChain();
  }
}

TEST_F(MainWindowTest, SetIdleFocusesTheQueryBoxOnlyWhenShown) {
  showAndWait();
  // Focus starts on another control, so a pass shows that the round through busy and idle moved
  // it.
  button("resetButton")->setFocus();
  form_->setBusy();
  form_->setIdle();
  EXPECT_TRUE(queryBoxHasFocus()) << focusName();
}

TEST_F(MainWindowTest, SearchAndResetFollowTheQueryText) {
  auto* search = button("searchButton");
  auto* reset = button("resetButton");
  type(QStringLiteral("a"));
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
  QTest::keyClick(combo(), Qt::Key_Backspace);
  EXPECT_FALSE(search->isEnabled());
  EXPECT_FALSE(reset->isEnabled());
  type(QStringLiteral(" "));  // one blank counts
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
  QTest::keyClick(combo(), Qt::Key_Backspace);

  combo()->addItems({QStringLiteral("first"), QStringLiteral("second")});
  // Filling an empty combo box makes its first entry current and puts "first" into the edit.
  // Clearing the text gives the empty query this part starts from.
  combo()->setEditText(QString());
  EXPECT_FALSE(search->isEnabled());
  combo()->showPopup();
  QAbstractItemView* list = combo()->view();
  // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
  // the list itself. Row 1 is "second"; choosing it must enable the buttons just as typing does.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(1, 0)).center());
  EXPECT_EQ(combo()->currentText(), QStringLiteral("second"));
  EXPECT_TRUE(search->isEnabled());
  EXPECT_TRUE(reset->isEnabled());
}

// "ab" matches "ABcd" first in list order, ignoring case. The edit keeps the typed "ab" and adds
// the entry's remaining "cd", selected. Typing "X" replaces that selection, and "abX" now matches
// only "abXY", which leaves "Y" selected.
TEST_F(MainWindowTest, TypingCompletesFromTheFirstMatchingEntryIgnoringCase) {
  combo()->addItems({QStringLiteral("Zeta"), QStringLiteral("ABcd"), QStringLiteral("abXY")});
  combo()->setEditText(QString());
  showAndWait();
  type(QStringLiteral("ab"));
  EXPECT_EQ(edit()->text(), QStringLiteral("abcd"));  // typed part as typed
  EXPECT_EQ(edit()->selectedText(), QStringLiteral("cd"));
  type(QStringLiteral("X"));  // further typing replaces the completed rest
  EXPECT_EQ(edit()->text(), QStringLiteral("abXY"));
  EXPECT_EQ(edit()->selectedText(), QStringLiteral("Y"));
}

// A phrase cannot be searched for in MP3: choosing that mode disables MP3 and, if it was checked,
// moves the choice to chords. Leaving the mode enables MP3 again but does not check it, so the
// user has to pick it anew.
TEST_F(MainWindowTest, ModeRulesForTheCategory) {
  auto* mp3 = radio("inMp3Button");
  auto* chords = radio("inChordsButton");
  auto* text = radio("inTextsButton");

  radio("byWordsButton")->click();  // phrase while MP3 is checked
  EXPECT_TRUE(chords->isChecked());
  EXPECT_FALSE(mp3->isChecked());
  EXPECT_FALSE(mp3->isEnabled());
  radio("byNameButton")->click();
  EXPECT_TRUE(mp3->isEnabled());
  EXPECT_TRUE(chords->isChecked());  // the category stays

  radio("byWordsButton")->click();  // phrase while chords is checked
  EXPECT_TRUE(chords->isChecked());
  EXPECT_FALSE(mp3->isEnabled());
  radio("bySingerButton")->click();
  EXPECT_TRUE(mp3->isEnabled());
  EXPECT_TRUE(chords->isChecked());
  mp3->click();
  EXPECT_TRUE(mp3->isChecked());

  for (const char* mode : {"byNameButton", "byWordsButton", "bySingerButton"}) {
    radio(mode)->click();
    EXPECT_FALSE(text->isEnabled()) << mode;
    // click() does nothing on a disabled button, so the category stays as it was in all three
    // modes.
    text->click();
    EXPECT_FALSE(text->isChecked()) << mode;
  }
}

TEST_F(MainWindowTest, ResetAndEscEmptyTextAndList) {
  // The spy is not emptied between the rounds, so the button's round expects a count of 1 and the
  // Esc round after it expects 2.
  QSignalSpy asked(form_, &MainWindow::resetRequested);
  for (const bool byEsc : {false, true}) {
    combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
    combo()->setEditText(QString());
    type(QStringLiteral("query"));
    if (byEsc)
      QTest::keyClick(combo(), Qt::Key_Escape);
    else
      button("resetButton")->click();
    EXPECT_EQ(combo()->count(), 0) << byEsc;
    EXPECT_EQ(combo()->currentText(), QString()) << byEsc;
    EXPECT_FALSE(button("searchButton")->isEnabled()) << byEsc;
    EXPECT_FALSE(button("resetButton")->isEnabled()) << byEsc;
    EXPECT_EQ(asked.count(), byEsc ? 2 : 1) << byEsc;
  }
}

TEST_F(MainWindowTest, EscInTheDroppedDownListEmptiesItAndClosesIt) {
  showAndWait();
  combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
  combo()->showPopup();
  ASSERT_TRUE(combo()->view()->isVisible());
  // While the list is down it receives the keys, so Esc goes to the view. Closing the list is Qt's
  // usual answer to that key; emptying the entries and the text is the window's own.
  QTest::keyClick(combo()->view(), Qt::Key_Escape);
  EXPECT_FALSE(combo()->view()->isVisible());
  EXPECT_EQ(combo()->count(), 0);
  EXPECT_EQ(combo()->currentText(), QString());
}

TEST_F(MainWindowTest, ShowingPlacesTheWindowAtTheBottomRightEveryTime) {
  showAndWait();
  const ScreenPoint corner = expectedCorner();
  EXPECT_EQ(form_->pos(), QPoint(corner.left, corner.top));
  // Moved off the corner twice, because there are two ways back: showSearch() on a window already
  // shown, and a plain show() after hide().
  form_->move(100, 100);
  form_->showSearch();  // already shown: back to the corner
  EXPECT_EQ(form_->pos(), QPoint(corner.left, corner.top));
  form_->move(100, 100);
  form_->hide();
  form_->show();
  EXPECT_EQ(form_->pos(), QPoint(corner.left, corner.top));
}

TEST_F(MainWindowTest, FindBringsBackAMinimisedWindow) {
  showAndWait();
  form_->showMinimized();
  form_->showSearch();
  // Qt counts a minimised window as visible, so isVisible() alone would not show that the window
  // came back.
  EXPECT_FALSE(form_->isMinimized());
  EXPECT_TRUE(form_->isVisible());
}

// Search asks for the query with the kind and the category as the radio
// buttons hold them; the window is busy from then on, its bar at the start.
TEST_F(MainWindowTest, SearchAsksForTheQueryKindAndCategoryTheControlsHold) {
  QSignalSpy asked(form_, &MainWindow::searchRequested);
  QSignalSpy busy(form_, &MainWindow::busyChanged);
  // Phrase with MP3 is not among the cases, because choosing the phrase mode moves the category to
  // chords.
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
    radio(c.category)->click();
    radio(c.mode)->click();
    combo()->setEditText(u"Кино"_s);
    clickSearch();
    ASSERT_EQ(asked.count(), 1);
    // Taking the entry out empties the spy, so the count of 1 above holds afresh in each round.
    const QList<QVariant> arguments = asked.takeFirst();
    EXPECT_EQ(arguments.at(0).toString(), u"Кино"_s);
    EXPECT_EQ(arguments.at(1).value<SearchMode>(), c.expectedMode);
    EXPECT_EQ(arguments.at(2).value<SearchCategory>(), c.expectedCategory);
    EXPECT_TRUE(form_->isBusy());
    // Every control that could change the query or start another search is locked while the window
    // is busy.
    for (const char* control :
         {"searchBox", "byNameButton", "byWordsButton", "bySingerButton", "inMp3Button",
          "inTextsButton", "inChordsButton", "resetButton", "searchButton"})
      EXPECT_FALSE(find<QWidget>(control)->isEnabled()) << control;
    EXPECT_TRUE(progress()->isVisibleTo(form_));
    EXPECT_EQ(progress()->value(), 0);
    // The query just searched for stands first in the list.
    EXPECT_EQ(items().value(0), u"Кино"_s);
    // Nothing here answers the request, so the window would stay busy and its controls locked for
    // the next round.
    form_->setIdle();
  }
  // This spy is never emptied: five cases with one change to busy and one back to idle make 10.
  EXPECT_EQ(busy.count(), 2 * int(std::size(cases))) << "busy and idle once per search";
}

// While the controls do not exist their form holds what they held; the
// history given at start-up reaches the list whether they exist or not.
TEST_F(MainWindowTest, TheFormIsWhatTheControlsHoldWhetherTheyExistOrNot) {
  form_->setHistory({u"b"_s, u"a"_s});
  // Checked before items(), which goes through the combo box and so needs the controls to exist.
  EXPECT_FALSE(form_->hasWidgets()) << "the history needs no controls";
  SearchForm kept = form_->form();
  EXPECT_EQ(kept.history, (QStringList{u"b"_s, u"a"_s}));
  EXPECT_EQ(kept.text, QString());
  EXPECT_EQ(kept.mode, SearchMode::ForName);
  EXPECT_EQ(kept.category, SearchCategory::WhereMP3);
  EXPECT_EQ(items(), kept.history) << "the controls made from the form";

  radio("inChordsButton")->click();
  radio("bySingerButton")->click();
  combo()->setEditText(u"typed"_s);
  // From here form() has only the kept state to answer from, so the three values set just above
  // must have been saved on release.
  form_->releaseWidgets();
  ASSERT_FALSE(form_->hasWidgets());
  kept = form_->form();
  EXPECT_EQ(kept.text, u"typed"_s);
  EXPECT_EQ(kept.mode, SearchMode::ForSinger);
  EXPECT_EQ(kept.category, SearchCategory::WhereAccords);

  // The order of the rounds matters: the controls are still gone in the first, and its call to
  // items() makes them. Swapped, no round would give the history to a window without controls.
  for (const bool withControls : {false, true}) {
    SCOPED_TRACE(withControls ? "controls made" : "controls gone");
    if (withControls) form_->buildWidgets();
    // Each round uses an entry of its own, so a list left over from the round before cannot pass.
    const QStringList history{withControls ? u"d"_s : u"c"_s};
    form_->setHistory(history);
    EXPECT_EQ(form_->history(), history);
    EXPECT_EQ(form_->form().text, u"typed"_s) << "the query typed stays";
    EXPECT_EQ(form_->form().mode, SearchMode::ForSinger);
    EXPECT_EQ(items(), history);
    EXPECT_EQ(combo()->currentText(), u"typed"_s);
    EXPECT_TRUE(radio("bySingerButton")->isChecked());
    EXPECT_TRUE(radio("inChordsButton")->isChecked());
  }
}

// What a close means is the application's: the window asks, and goes only
// when the handler hides it or ends the program; from then on it goes at once.
TEST_F(MainWindowTest, AClosedWindowAsksWhatTheCloseMeans) {
  QSignalSpy asked(form_, &MainWindow::closeRequested);
  showAndWait();
  // close() returns false when the window refuses the close event; with nobody connected the
  // window just stays.
  EXPECT_FALSE(form_->close());
  EXPECT_EQ(asked.count(), 1);
  EXPECT_TRUE(form_->isVisible()) << "no handler hid it";

  const auto hiding = QObject::connect(form_, &MainWindow::closeRequested, form_, &QWidget::hide);
  // Still false although the window goes: the handler hid it, and the close itself was refused.
  EXPECT_FALSE(form_->close());
  EXPECT_EQ(asked.count(), 2);
  EXPECT_FALSE(form_->isVisible());
  // Left connected, this handler would hide the window in the next part too and blur what
  // closeForGood() does.
  QObject::disconnect(hiding);

  showAndWait();
  // closeForGood() is called from inside the close event that asked. The window has to look at its
  // state again after the signal, so that this same close() is accepted and returns true.
  QObject::connect(form_, &MainWindow::closeRequested, form_, &MainWindow::closeForGood);
  EXPECT_TRUE(form_->close()) << "the close under way is the program's end";
  EXPECT_EQ(asked.count(), 3);
  EXPECT_FALSE(form_->isVisible());
  showAndWait();
  // The window was shown again, but the decision lasts: the close is accepted and the count stays
  // at 3.
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(asked.count(), 3) << "closes after the end ask nothing";
}

TEST_F(MainWindowTest, ClosingForGoodClosesAtOnceWithoutAsking) {
  QSignalSpy asked(form_, &MainWindow::closeRequested);
  showAndWait();
  // Called directly, with no close event under way, it has to close the window itself and skip the
  // question.
  form_->closeForGood();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(asked.count(), 0);
}

// Showing and hiding are told once each; minimising, or showing a shown
// window, is neither.
TEST_F(MainWindowTest, ShowingAndHidingAreTold) {
  // Six calls follow and only two are told: the first showing and the first hide(). Calling
  // showSearch() on a shown or minimised window, minimising it, and hiding it a second time add
  // nothing.
  QSignalSpy changed(form_, &MainWindow::visibilityChanged);
  showAndWait();
  form_->showSearch();
  form_->showMinimized();
  form_->showSearch();
  form_->hide();
  form_->hide();
  std::vector<bool> told;
  // Each entry holds one signal's arguments; the first is the new visibility, so the order of
  // changes is compared as well as their number.
  for (const QList<QVariant>& arguments : changed) told.push_back(arguments.at(0).toBool());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace sonarix
