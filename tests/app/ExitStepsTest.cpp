// The exit steps as the application takes them: "Выход", the close of a window
// that is the program, and the close that only hides.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "ProgramFixture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

class ExitStepsTest : public test::ProgramFixture {};

TEST_F(ExitStepsTest, CloseOnlyHides) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  ShowAndWait();
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 0);
  // During a search too: the run goes on and ends while hidden.
  ShowAndWait();
  Type(QStringLiteral("q"));
  ClickSearch();
  form->close();
  EXPECT_FALSE(form->isVisible());
  endRequestWithoutOutcome();
  expectIdle("after a run ended while hidden");
  ShowAndWait();
  EXPECT_TRUE(QueryBoxHasFocus()) << FocusName();
}

TEST_F(ExitStepsTest, ExitDeletesTheResultFileAndAllowsTheClose) {
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  ShowAndWait();
  writeResultFile("page");
  exit().exitProgram();
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_FALSE(form->isVisible());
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
  Type(QStringLiteral("q"));
  ClickSearch();
  exit().exitProgram();
  EXPECT_FALSE(http().isRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_FALSE(results().isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, WithoutANotificationAreaClosingIsTheExit) {
  destroy();
  create(false);
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  ShowAndWait();
  writeResultFile("page");
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace sonarix
