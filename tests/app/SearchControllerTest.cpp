// The searches the main window asks for, as the application runs them: the
// window's states while a request runs, the history, the progress bar, the
// failures told and the page handed to the browser process. The test plays
// the fetch client's part by emitting its endings.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTest>

#include "SearchRun.h"

#include "ProgramFixture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

class SearchControllerTest : public test::ProgramFixture {};

TEST_F(SearchControllerTest, EnterInTheEmptyBoxSearchesForTheEmptyQuery) {
  MessageBoxCatcher catcher;
  // The window system hands keys to the box; a key may also be sent to its line edit.
  for (QWidget* receiver : {static_cast<QWidget*>(Combo()), static_cast<QWidget*>(Edit())}) {
    Combo()->clear();
    Combo()->addItem(QStringLiteral("old"));
    Combo()->setEditText(QString());
    ASSERT_FALSE(Button("searchButton")->isEnabled());
    QTest::keyClick(receiver, Qt::Key_Return);
    expectBusy("after Enter");
    EXPECT_EQ(Items(), (QStringList{QString(), QStringLiteral("old")}));
    endRequestWithoutOutcome();
    expectIdle("after the request ended");
  }
  EXPECT_EQ(catcher.Boxes().size(), 2u) << "each run told as failed";
}

TEST_F(SearchControllerTest, EnterInTheDroppedDownListSearchesForTheHighlightedEntry) {
  ShowAndWait();
  Combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
  Combo()->setEditText(QStringLiteral("typed"));
  Combo()->showPopup();
  QAbstractItemView* list = Combo()->view();
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_FALSE(list->isVisible());
  expectBusy("after Enter in the list");
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("two"));
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  endRequestWithoutOutcome();
}

TEST_F(SearchControllerTest, SearchRunEndingWithoutAnOutcomeIsToldAndReturnsToIdle) {
  bool busyWhileShown = false;
  MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form->isBusy(); });
  ShowAndWait();
  Type(QStringLiteral("Кино"));
  Radio("bySingerButton")->click();
  Button("searchButton")->click();
  expectBusy("while the request runs");
  EXPECT_TRUE(Progress()->isVisibleTo(form));
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("Кино"));
  endRequestWithoutOutcome();
  expectIdle("after the request ended");
  EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
  EXPECT_EQ(Items(), QStringList{QStringLiteral("Кино")});
  ASSERT_EQ(catcher.Boxes().size(), 1u);
  EXPECT_EQ(catcher.Boxes()[0].text,
            QStringLiteral("Не удалось получить данные с сервера, повторите попытку!"));
  EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
  EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_TRUE(busyWhileShown);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(QFile::exists(resultPath()));
}

TEST_F(SearchControllerTest, HistoryKeepsTheNewestFirstWithoutDuplicates) {
  for (const char* query : {"a", "b", "a", "c"}) {
    Combo()->setEditText(QString::fromLatin1(query));
    ClickSearch();
    endRequestWithoutOutcome();
  }
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
  for (int i = 0; i < 40; ++i) {
    Combo()->setEditText(QString::number(i));
    ClickSearch();
    endRequestWithoutOutcome();
  }
  EXPECT_EQ(Combo()->count(), 35);
  EXPECT_EQ(Combo()->itemText(0), QStringLiteral("39"));
}

TEST_F(SearchControllerTest, ProgressCountsBlocksUpToTheMaximum) {
  Type(QStringLiteral("x"));
  ClickSearch();
  HttpClient& client = http();
  Q_EMIT client.bytesReceived();
  EXPECT_EQ(Progress()->value(), 1);
  for (int i = 0; i < 30; ++i) Q_EMIT client.bytesReceived();
  EXPECT_EQ(Progress()->value(), 25);
  client.abort();
  form->setIdle();
}

TEST_F(SearchControllerTest, FailuresAreToldWhileStillBusyThenIdle) {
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
    http().abort();  // the test plays the client's part
    (http().*failure.event)();
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, QString::fromUtf16(failure.message));
    EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
    EXPECT_TRUE(busyWhileShown);
    expectIdle("after the message");
    EXPECT_FALSE(form->isVisible());  // a hidden window stays hidden
  }
}

TEST_F(SearchControllerTest, SuccessWritesTheResultFileShowsTheResultsAndHides) {
  ShowAndWait();
  writeResultFile("an older and longer page");
  Type(QStringLiteral("q"));
  ClickSearch();
  http().abort();
  Q_EMIT http().succeeded();
  expectIdle("after success");
  EXPECT_EQ(Progress()->value(), 25);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(results().isVisible());
  QFile file(resultPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray());  // the placeholder client's empty body
}

TEST_F(SearchControllerTest, AFailedHandOffIsDroppedWithTheWindowIdle) {
  MessageBoxCatcher catcher;
  ShowAndWait();
  ASSERT_TRUE(QDir().mkdir(resultPath()));  // cannot be written
  Type(QStringLiteral("q"));
  ClickSearch();
  http().abort();
  Q_EMIT http().succeeded();
  expectIdle("after the failed hand-off");
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(results().isVisible());
  EXPECT_TRUE(catcher.Boxes().empty());
}

// A page the results window cannot open ends the hand-off with the standard
// error report, each time; the main window stays shown and idle, and the next
// search goes on as usual.
TEST_F(SearchControllerTest, APageThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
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
    destroy();
    if (c.browserMissing)
      create(true, dir_.filePath(QStringLiteral("no/sonarix-browser")));
    else
      create(true);
    auto* run = program_->search().findChild<SearchRun*>();
    ASSERT_NE(run, nullptr);
    ShowAndWait();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      MessageBoxCatcher catcher;
      // The shown main window has had the browser process started, unless its program is missing.
      const qint64 browserBefore = results().processId();
      Type(QStringLiteral("q"));
      ClickSearch();
      http().abort();
      if (c.browserMissing) {
        Q_EMIT http().succeeded();
      } else {
        // The page file is gone by the time it is handed over.
        Q_EMIT run->pageReceived();
        Q_EMIT run->pageSaved(dir_.filePath(QStringLiteral("gone/temp.html")));
      }
      ASSERT_EQ(catcher.Boxes().size(), 1u);
      EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
      EXPECT_EQ(catcher.Boxes()[0].title, QStringLiteral("Sonarix"));
      EXPECT_TRUE(catcher.Boxes()[0].text.startsWith(QString::fromUtf8(c.told))) << catcher.Boxes()[0].text.toStdString();
      expectIdle("after the report");
      EXPECT_TRUE(form->isVisible());
      EXPECT_FALSE(results().isVisible());
      EXPECT_EQ(results().processId(), browserBefore) << "the hand-off started no browser process";
      if (c.browserMissing) {
        EXPECT_FALSE(results().isRunning());
      }
    }
    if (!c.browserMissing) {
      // A page that is there is shown as usual.
      MessageBoxCatcher catcher;
      Type(QStringLiteral("q"));
      ClickSearch();
      http().abort();
      Q_EMIT http().succeeded();
      EXPECT_TRUE(catcher.Boxes().empty());
      EXPECT_FALSE(form->isVisible());
      EXPECT_TRUE(results().isVisible());
    }
  }
}

TEST_F(SearchControllerTest, ShowingWhileBusyLeavesTheFocusAlone) {
  Type(QStringLiteral("q"));
  ClickSearch();
  form->showSearch();
  expectBusy("shown during a search");
  EXPECT_FALSE(QueryBoxHasFocus());
  endRequestWithoutOutcome();
}

}  // namespace
}  // namespace sonarix
