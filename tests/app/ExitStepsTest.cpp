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
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  ShowAndWait();
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(Exit().exitRequested());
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

TEST_F(ExitStepsTest, ExitDeletesTheResultFileAndAllowsTheClose) {
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  ShowAndWait();
  writeResultFile("page");
  Exit().exitProgram();
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, ExitWithoutAResultFileGoesOn) {
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  Exit().exitProgram();
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, ExitDuringASearchAbandonsIt) {
  MessageBoxCatcher catcher;
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  Type(QStringLiteral("q"));
  ClickSearch();
  Exit().exitProgram();
  EXPECT_FALSE(Http().isRunning());
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(Results().isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(ExitStepsTest, WithoutANotificationAreaClosingIsTheExit) {
  Destroy();
  Create(false);
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  ShowAndWait();
  writeResultFile("page");
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace sonarix
