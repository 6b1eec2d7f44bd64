#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include "ResultsWindow.h"
#include "ui/EngineProbe.h"
#include "ui/QtPrinters.h"

// Runs on the offscreen platform with two 1024 x 768 screens, the second to the left of
// the first (the desktop spans -1024..1024), and frame margins of 2 pixels, set up by
// this test's CTest entry.

namespace sonarix {
namespace {

// (desktop width 2048 - 600) / 2 and (768 - 600) / 2: the desktop's left edge is not added.
const QRect kCentred(724, 84, 600, 600);

class ResultsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    ASSERT_EQ(desktop, QRect(-1024, 0, 2048, 768)) << "the test's screens are not set up";
  }
  void TearDown() override { window.hide(); }

  void ShowAndSettle() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  ResultsWindow window;
};

TEST_F(ResultsWindowTest, ShowSetsTheOuterSizeAndCentresTheFrame) {
  ShowAndSettle();
  EXPECT_EQ(window.frameGeometry(), kCentred);
  const QMargins margins = window.windowHandle()->frameMargins();
  ASSERT_FALSE(margins.isNull());
  EXPECT_EQ(window.size(),
            QSize(600 - margins.left() - margins.right(), 600 - margins.top() - margins.bottom()));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Sonarix - Результаты поиска"));
  EXPECT_EQ(window.windowIcon().availableSizes(), QList<QSize>{QSize(16, 16)})
      << "not the program's idle icon";
}

TEST_F(ResultsWindowTest, FixedSizeMinimiseButNoMaximiseNotTopmost) {
  ShowAndSettle();
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(window.isWindow());
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ResultsWindowTest, EveryShowCentresAgainAndForgetsTheUsersPlace) {
  struct Step {
    const char* name;
    void (*between)(ResultsWindow&);
  };
  const Step steps[] = {
      {"shown again after hiding", [](ResultsWindow& w) { w.hide(); }},
      {"shown again after closing", [](ResultsWindow& w) { EXPECT_TRUE(w.close()); }},
      {"moved by the user, then closed",
       [](ResultsWindow& w) {
         w.move(10, 20);
         EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, 20));
         w.close();
       }},
  };
  ShowAndSettle();
  for (const Step& step : steps) {
    step.between(window);
    EXPECT_FALSE(window.isVisible()) << step.name;
    ShowAndSettle();
    EXPECT_EQ(window.frameGeometry(), kCentred) << step.name;
  }
}

TEST_F(ResultsWindowTest, RestoringFromMinimisedKeepsTheUsersPlace) {
  ShowAndSettle();
  window.move(30, 40);
  window.showMinimized();
  EXPECT_TRUE(window.isMinimized());
  window.showNormal();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.frameGeometry(), QRect(30, 40, 600, 600));
}

TEST_F(ResultsWindowTest, NoBrowserEngineBeforeTheFirstNavigation) {
  // This process never navigates: nothing of the engine may exist, shown window or not.
  EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr);
  ShowAndSettle();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.findChild<QWebEngineView*>(), nullptr);
  EXPECT_FALSE(test::EngineProcessRunning());
  EXPECT_FALSE(test::EngineResourcesMapped());
}

}  // namespace
}  // namespace sonarix
