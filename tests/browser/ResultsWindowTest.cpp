/*
 * Checks the place, fixed size, flags, icon, title and accessible names of a BrowserWindow as Qt
 * itself reports them. Each test gets a fresh window from the fixture, and the geometry tests show
 * it and wait until it is exposed before they read its frame. SetUp stops a test if the screens
 * are laid out differently, because the expected centred rectangle is worked out from that
 * desktop.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <QTemporaryDir>
#include "BrowserWindow.h"
#include "support/QtPrinters.h"

// Runs on the offscreen platform with two 1024 x 768 screens, the second to the left of
// the first (the desktop spans -1024..1024), and frame margins of 2 pixels, set up by
// this test's CTest entry.

namespace sonarix {
namespace {

// (desktop width 2048 - 600) / 2 and (768 - 600) / 2: the desktop's left edge is not added.
const QRect kCentred(724, 84, 600, 600);

class ResultsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    ASSERT_EQ(desktop, QRect(-1024, 0, 2048, 768)) << "the test's screens are not set up";
  }
  void TearDown() override { window_.hide(); }

  // A failed ASSERT returns from this helper only, so the calling test goes on to its own checks.
  void showAndSettle() {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // Must stand before window_, whose initialiser takes a path from it; it is also destroyed after
  // the window.
  QTemporaryDir partial_;
  BrowserWindow window_{partial_.filePath(QStringLiteral("downloads"))};
};

TEST_F(ResultsWindow, ShowSetsTheOuterSizeAndCentresTheFrame) {
  showAndSettle();
  EXPECT_EQ(window_.frameGeometry(), kCentred);
  const QMargins margins = window_.windowHandle()->frameMargins();
  // Without a frame the outer and inner sizes would be equal and the next check would pass for
  // nothing. With margins of 2 it expects 596 x 596.
  ASSERT_FALSE(margins.isNull());
  EXPECT_EQ(window_.size(),
            QSize(600 - margins.left() - margins.right(), 600 - margins.top() - margins.bottom()));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Sonarix - Результаты поиска"));
  EXPECT_EQ(window_.windowIcon().availableSizes(), QList<QSize>{QSize(16, 16)})
      << "not the program's idle icon";
}

TEST_F(ResultsWindow, FixedSizeMinimiseButNoMaximiseNotTopmost) {
  showAndSettle();
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  const Qt::WindowFlags flags = window_.windowFlags();
  EXPECT_TRUE(window_.isWindow());
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ResultsWindow, EveryShowCentresAgainAndForgetsTheUsersPlace) {
  struct Step {
    const char* name;
    void (*between)(BrowserWindow&);
  };
  const Step steps[] = {
      {"shown again after hiding", [](BrowserWindow& w) { w.hide(); }},
      {"shown again after closing", [](BrowserWindow& w) { EXPECT_TRUE(w.close()); }},
      {"moved by the user, then closed",
       [](BrowserWindow& w) {
         w.move(10, 20);
         // Shows that the move took effect; otherwise finding the window centred after the next
         // show would prove nothing.
         EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, 20));
         w.close();
       }},
  };
  showAndSettle();
  for (const Step& step : steps) {
    step.between(window_);
    EXPECT_FALSE(window_.isVisible()) << step.name;
    showAndSettle();
    EXPECT_EQ(window_.frameGeometry(), kCentred) << step.name;
  }
}

TEST_F(ResultsWindow, RestoringFromMinimisedKeepsTheUsersPlace) {
  showAndSettle();
  window_.move(30, 40);
  // Unlike hiding or closing, minimising must not lead to centring again: the frame stays at (30,
  // 40), not (724, 84).
  window_.showMinimized();
  EXPECT_TRUE(window_.isMinimized());
  window_.showNormal();
  EXPECT_FALSE(window_.isMinimized());
  EXPECT_EQ(window_.frameGeometry(), QRect(30, 40, 600, 600));
}

TEST_F(ResultsWindow, TheWindowAndItsBrowserViewAreNamed) {
  // The window is not shown in this test, so its names must be there from construction.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Window);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Sonarix - Результаты поиска"));
  ASSERT_EQ(accessible->childCount(), 1);
  QAccessibleInterface* view = accessible->child(0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->object()->objectName(), QStringLiteral("resultsBrowser"));
  EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("Результаты поиска"));
}

}  // namespace
}  // namespace sonarix
