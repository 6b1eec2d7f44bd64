// The exit steps as the application takes them: "Выход", the close of a window
// that is the program, and the close that only hides.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include "ErrorReport.h"

#include "ProgramFixture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

class ExitStepsTest : public test::ProgramFixture {};

TEST_F(ExitStepsTest, CloseOnlyHides) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  showAndWait();
  EXPECT_FALSE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 0);
  // During a search too: the run goes on and ends while hidden.
  showAndWait();
  type(QStringLiteral("q"));
  clickSearch();
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  endRequestWithoutOutcome();
  expectIdle("after a run ended while hidden");
  showAndWait();
  EXPECT_TRUE(queryBoxHasFocus()) << focusName();
}

TEST_F(ExitStepsTest, ExitDeletesTheResultFileAndAllowsTheClose) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  showAndWait();
  writeResultFile("page");
  exit().exitProgram();
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, ExitWithoutAResultFileGoesOn) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  exit().exitProgram();
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, ExitDuringASearchAbandonsIt) {
  MessageBoxCatcher catcher;
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  type(QStringLiteral("q"));
  clickSearch();
  exit().exitProgram();
  EXPECT_FALSE(http().isRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.boxes().empty());
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_FALSE(results().isVisible());
  EXPECT_EQ(closed.count(), 1);
}

// SIGTERM with a report up ends the program whether or not the application's
// event loop runs (a report of the start-up comes before it does): the report is
// closed, and what showed it goes on to the end.
TEST_F(ExitStepsTest, TheEndOnSigtermClosesTheBoxUpWithoutAnAnswer) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  writeResultFile("page");
  bool leftOpen = false;
  QTimer::singleShot(0, &exit(), [this] { exit().endProgram(); });
  // Should the report stay up, this closes it rather than waiting for ever.
  QTimer::singleShot(5000, &exit(), [&leftOpen] {
    leftOpen = true;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) box->reject();
  });
  showErrorReport(QStringLiteral("Invalid data type for 'ProxyPort'"));
  EXPECT_FALSE(leftOpen) << "the report waited for an answer";
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(QFile::exists(resultPath()));
}

TEST_F(ExitStepsTest, WithoutANotificationAreaClosingIsTheExit) {
  destroy();
  create(false);
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  showAndWait();
  writeResultFile("page");
  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace sonarix
