// The platform pieces where no window system tells anything (Qt's offscreen
// platform, as on a desktop the program has no watch for): nothing is watched,
// no X server is asked, and the program's windows come and go undisturbed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QWidget>

#include <optional>
#include <vector>

#include "FrameSource.h"
#include "FrameWatcher.h"
#include "TrayHostWatch.h"
#include "WindowLoss.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

// Keeps what each frameChanged() event that reaches a window reports.
class FrameEvents final : public QWidget {
 public:
  std::vector<std::optional<QPoint>> reported;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == FrameWatcher::frameChanged())
      reported.push_back(FrameWatcher::reportedPosition(*event));
    return QWidget::event(event);
  }
};

TEST(OffscreenPlatform, NoWindowSystemWatchIsMade) {
  EXPECT_FALSE(watchFrames());
  EXPECT_FALSE(watchXEmbedTray());
  EXPECT_FALSE(watchStatusNotifierHosts());
}

TEST(OffscreenPlatform, TheFrameWatcherWatchesNothingAndKnowsNoFrame) {
  FrameWatcher::install();
  EXPECT_FALSE(FrameWatcher::watching());
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_NE(window.winId(), WId(0));
  EXPECT_EQ(FrameWatcher::frameOf(window), std::nullopt);
}

TEST(OffscreenPlatform, AFrameEventCarriesThePlaceItWasPostedWith) {
  FrameEvents window;
  FrameWatcher::post(window, QPoint(12, 34));
  FrameWatcher::post(window, std::nullopt);
  QCoreApplication::processEvents();
  ASSERT_EQ(window.reported.size(), 2u);
  EXPECT_EQ(window.reported[0], std::optional<QPoint>(QPoint(12, 34)));
  EXPECT_EQ(window.reported[1], std::nullopt);
  // Any other event tells no place.
  EXPECT_EQ(FrameWatcher::reportedPosition(QEvent(QEvent::Move)), std::nullopt);
}

TEST(OffscreenPlatform, AWindowDestroyedByQtIsNoLoss) {
  bool lost = false;
  auto* window = new QWidget;
  window->show();
  window->winId();
  watchForWindowLoss(*window, [&lost] { lost = true; });
  delete window;
  QCoreApplication::processEvents();
  EXPECT_FALSE(lost);
}

}  // namespace
}  // namespace sonarix
