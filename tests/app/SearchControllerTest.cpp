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
#include "support/StandardErrorCapture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

class SearchControllerTest : public test::ProgramFixture {};

TEST_F(SearchControllerTest, EnterInTheEmptyBoxSearchesForTheEmptyQuery) {
  MessageBoxCatcher catcher;
  // The window system hands keys to the box; a key may also be sent to its line edit.
  for (QWidget* receiver : {static_cast<QWidget*>(combo()), static_cast<QWidget*>(edit())}) {
    combo()->clear();
    combo()->addItem(QStringLiteral("old"));
    combo()->setEditText(QString());
    ASSERT_FALSE(button("searchButton")->isEnabled());
    QTest::keyClick(receiver, Qt::Key_Return);
    expectBusy("after Enter");
    EXPECT_EQ(items(), (QStringList{QString(), QStringLiteral("old")}));
    endRequestWithoutOutcome();
    expectIdle("after the request ended");
  }
  EXPECT_EQ(catcher.boxes().size(), 2u) << "each run told as failed";
}

TEST_F(SearchControllerTest, EnterInTheDroppedDownListSearchesForTheHighlightedEntry) {
  showAndWait();
  combo()->addItems({QStringLiteral("one"), QStringLiteral("two")});
  combo()->setEditText(QStringLiteral("typed"));
  combo()->showPopup();
  QAbstractItemView* list = combo()->view();
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_FALSE(list->isVisible());
  expectBusy("after Enter in the list");
  EXPECT_EQ(combo()->currentText(), QStringLiteral("two"));
  EXPECT_EQ(items(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  endRequestWithoutOutcome();
}

TEST_F(SearchControllerTest, SearchRunEndingWithoutAnOutcomeIsToldAndReturnsToIdle) {
  bool busyWhileShown = false;
  MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form_->isBusy(); });
  showAndWait();
  type(QStringLiteral("Кино"));
  radio("bySingerButton")->click();
  button("searchButton")->click();
  expectBusy("while the request runs");
  EXPECT_TRUE(progress()->isVisibleTo(form_));
  EXPECT_EQ(progress()->value(), 0);
  EXPECT_EQ(combo()->currentText(), QStringLiteral("Кино"));
  endRequestWithoutOutcome();
  expectIdle("after the request ended");
  EXPECT_TRUE(queryBoxHasFocus()) << focusName();
  EXPECT_EQ(items(), QStringList{QStringLiteral("Кино")});
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].text,
            QStringLiteral("Не удалось получить данные с сервера, повторите попытку!"));
  EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Sonarix"));
  EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_TRUE(busyWhileShown);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(QFile::exists(resultPath()));
}

TEST_F(SearchControllerTest, HistoryKeepsTheNewestFirstWithoutDuplicates) {
  for (const char* query : {"a", "b", "a", "c"}) {
    combo()->setEditText(QString::fromLatin1(query));
    clickSearch();
    endRequestWithoutOutcome();
  }
  EXPECT_EQ(items(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
  for (int i = 0; i < 40; ++i) {
    combo()->setEditText(QString::number(i));
    clickSearch();
    endRequestWithoutOutcome();
  }
  EXPECT_EQ(combo()->count(), 35);
  EXPECT_EQ(combo()->itemText(0), QStringLiteral("39"));
}

TEST_F(SearchControllerTest, ProgressCountsBlocksUpToTheMaximum) {
  type(QStringLiteral("x"));
  clickSearch();
  HttpClient& client = http();
  Q_EMIT client.bytesReceived();
  EXPECT_EQ(progress()->value(), 1);
  for (int i = 0; i < 30; ++i) Q_EMIT client.bytesReceived();
  EXPECT_EQ(progress()->value(), 25);
  client.abort();
  form_->setIdle();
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
    const test::StandardErrorCapture log;
    MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form_->isBusy(); });
    combo()->setEditText(QStringLiteral("q"));
    clickSearch();
    http().abort();  // the test plays the client's part
    (http().*failure.event)();
    // The log says what the user was told.
    EXPECT_TRUE(log.text().contains(u"sonarix.search: the search ended with the message \""_s +
                                    QString::fromUtf16(failure.message) + u'"'))
        << log.text().toStdString();
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].text, QString::fromUtf16(failure.message));
    EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Sonarix"));
    EXPECT_TRUE(busyWhileShown);
    expectIdle("after the message");
    EXPECT_FALSE(form_->isVisible());  // a hidden window stays hidden
  }
}

TEST_F(SearchControllerTest, SuccessWritesTheResultFileShowsTheResultsAndHides) {
  showAndWait();
  writeResultFile("an older and longer page");
  type(QStringLiteral("q"));
  clickSearch();
  http().abort();
  Q_EMIT http().succeeded();
  expectIdle("after success");
  EXPECT_EQ(progress()->value(), 25);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(results().isVisible());
  QFile file(resultPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray());  // the placeholder client's empty body
}

// A page that cannot be written is a failed run: told while the window is
// still busy, then idle, with no results window.
TEST_F(SearchControllerTest, APageThatCannotBeWrittenIsToldWhileBusyThenIdle) {
  bool busyWhileShown = false;
  MessageBoxCatcher catcher([&](const test::ShownBox&) { busyWhileShown = form_->isBusy(); });
  showAndWait();
  ASSERT_TRUE(QDir().mkdir(resultPath()));  // cannot be written
  type(QStringLiteral("q"));
  clickSearch();
  http().abort();
  Q_EMIT http().succeeded();
  expectIdle("after the failed write");
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(results().isVisible());
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Не удалось сохранить страницу результатов!"));
  EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_TRUE(busyWhileShown);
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
    showAndWait();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      MessageBoxCatcher catcher;
      // The shown main window has had the browser process started, unless its program is missing.
      const qint64 browserBefore = results().processId();
      type(QStringLiteral("q"));
      clickSearch();
      http().abort();
      if (c.browserMissing) {
        Q_EMIT http().succeeded();
      } else {
        // The page file is gone by the time it is handed over.
        Q_EMIT run->pageReceived();
        Q_EMIT run->pageSaved(dir_.filePath(QStringLiteral("gone/temp.html")));
      }
      ASSERT_EQ(catcher.boxes().size(), 1u);
      EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
      EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Sonarix"));
      EXPECT_TRUE(catcher.boxes()[0].text.startsWith(QString::fromUtf8(c.told)))
          << catcher.boxes()[0].text.toStdString();
      expectIdle("after the report");
      EXPECT_TRUE(form_->isVisible());
      EXPECT_FALSE(results().isVisible());
      EXPECT_EQ(results().processId(), browserBefore) << "the hand-off started no browser process";
      if (c.browserMissing) {
        EXPECT_FALSE(results().isRunning());
      }
    }
    if (!c.browserMissing) {
      // A page that is there is shown as usual.
      MessageBoxCatcher catcher;
      type(QStringLiteral("q"));
      clickSearch();
      http().abort();
      Q_EMIT http().succeeded();
      EXPECT_TRUE(catcher.boxes().empty());
      EXPECT_FALSE(form_->isVisible());
      EXPECT_TRUE(results().isVisible());
    }
  }
}

TEST_F(SearchControllerTest, ShowingWhileBusyLeavesTheFocusAlone) {
  type(QStringLiteral("q"));
  clickSearch();
  form_->showSearch();
  expectBusy("shown during a search");
  EXPECT_FALSE(queryBoxHasFocus());
  endRequestWithoutOutcome();
}

}  // namespace
}  // namespace sonarix
