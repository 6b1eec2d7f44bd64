// A change of the engine's scene reaches the screen without the QQuickWidget's
// gathering wait: here a QQuickWidget of the test's own, its item changed by a
// queued call as the engine's item is told of a new frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "PromptFrames.h"

namespace sonarix {
namespace {

constexpr int kWaitMs = 5000;

// An item that counts how often the scene graph takes its contents, which it
// does each time the widget draws the changed scene, and notes when.
class CountedItem final : public QQuickItem {
 public:
  explicit CountedItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    setSize({20, 20});
    clock_.start();
  }
  int drawn() const { return drawn_; }
  qint64 lastDrawnMs() const { return lastDrawnMs_; }
  qint64 nowMs() const { return clock_.elapsed(); }

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    ++drawn_;
    lastDrawnMs_ = clock_.elapsed();
    auto* node =
        old != nullptr ? static_cast<QSGRectangleNode*>(old) : window()->createRectangleNode();
    node->setRect(boundingRect());
    node->setColor(drawn_ % 2 == 0 ? Qt::red : Qt::blue);
    return node;
  }

 private:
  int drawn_ = 0;
  qint64 lastDrawnMs_ = 0;
  QElapsedTimer clock_;
};

// Changes the item by a queued call, as the engine tells its item of a frame, and
// delivers the posted events only, never a timer: the call, then whatever it
// queues. Whether the change was drawn by then.
bool drawnAtOnce(CountedItem* item) {
  const int before = item->drawn();
  QMetaObject::invokeMethod(
      item, [item] { item->update(); }, Qt::QueuedConnection);
  for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents();
  return item->drawn() > before;
}

// A window holding a view that draws through a QQuickWidget, as the engine's does.
struct ViewWindow {
  ViewWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&view);
    auto* viewLayout = new QVBoxLayout(&view);
    quick = new QQuickWidget(&view);
    viewLayout->addWidget(quick);
    window.resize(200, 200);
    item = new CountedItem(quick->quickWindow()->contentItem());
  }
  QWidget window;
  QWidget view{&window};
  QQuickWidget* quick = nullptr;
  CountedItem* item = nullptr;
};

TEST(PromptFrames, AQueuedChangeOfTheWatchedViewIsDrawnWithoutWaiting) {
  enum class Watch { TheView, AnotherView, Nothing };
  const struct {
    const char* name;
    Watch watch;
    bool drawnAtOnce;
  } cases[] = {
      {"the view watched", Watch::TheView, true},
      {"another view watched", Watch::AnotherView, false},
      {"nothing watched", Watch::Nothing, false},
  };
  for (const auto& c : cases) {
    ViewWindow shown;
    QWidget another;
    std::unique_ptr<PromptFrames> prompt;
    if (c.watch != Watch::Nothing)
      prompt = std::make_unique<PromptFrames>(c.watch == Watch::TheView ? shown.view : another);
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window)) << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.item->drawn() > 0; }, kWaitMs)) << c.name;
    // Nothing left to draw, no wait running.
    QTest::qWait(50);
    const int before = shown.item->drawn();

    EXPECT_EQ(drawnAtOnce(shown.item), c.drawnAtOnce) << c.name;
    // Drawn in the end either way, once and for all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.item->drawn() > before; }, kWaitMs)) << c.name;
    QTest::qWait(50);
    EXPECT_EQ(shown.item->drawn(), before + 1) << c.name;
  }
}

// An animation's frames are drawn a frame time apart, but those of the while
// after a page's load at once, however closely they follow each other.
TEST(PromptFrames, FramesThatFollowCloselyWaitTheirTurnUnlessHurried) {
  ViewWindow shown;
  PromptFrames prompt(shown.view);
  shown.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.item->drawn() > 0; }, kWaitMs));
  QTest::qWait(50);
  CountedItem* item = shown.item;
  constexpr qint64 kFrameMs = 1000 / PromptFrames::kFramesPerSecond;

  ASSERT_TRUE(drawnAtOnce(item)) << "after a pause";
  const qint64 first = item->lastDrawnMs();
  const int drawn = item->drawn();
  const bool atOnce = drawnAtOnce(item);
  // Unless the machine took a frame time over it, the second frame was too soon.
  if (item->nowMs() - first < kFrameMs) {
    EXPECT_FALSE(atOnce);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->drawn() > drawn; }, kWaitMs));
  EXPECT_GE(item->lastDrawnMs() - first, kFrameMs);

  prompt.hurryFrames();
  QElapsedTimer hurried;
  hurried.start();
  EXPECT_TRUE(drawnAtOnce(item)) << "hurried";
  const bool secondAtOnce = drawnAtOnce(item);
  if (hurried.elapsed() < PromptFrames::kHurriedMs) {
    EXPECT_TRUE(secondAtOnce) << "the frame after, while hurried";
  }
  // The while over, frames wait their turn again.
  QTest::qWait(PromptFrames::kHurriedMs + 10);
  ASSERT_TRUE(drawnAtOnce(item)) << "after a pause";
  const qint64 after = item->lastDrawnMs();
  const bool againAtOnce = drawnAtOnce(item);
  if (item->nowMs() - after < kFrameMs) {
    EXPECT_FALSE(againAtOnce);
  }
}

}  // namespace
}  // namespace sonarix
