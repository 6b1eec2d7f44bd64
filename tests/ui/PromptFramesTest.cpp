// A change of the engine's scene reaches the screen without the QQuickWidget's
// gathering wait: here a QQuickWidget of the test's own, its item changed by a
// queued call as the engine's item is told of a new frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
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
// does each time the widget draws the changed scene.
class CountedItem final : public QQuickItem {
 public:
  explicit CountedItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    setSize({20, 20});
  }
  int drawn() const { return drawn_; }

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    ++drawn_;
    auto* node = old != nullptr ? static_cast<QSGRectangleNode*>(old) : window()->createRectangleNode();
    node->setRect(boundingRect());
    node->setColor(drawn_ % 2 == 0 ? Qt::red : Qt::blue);
    return node;
  }

 private:
  int drawn_ = 0;
};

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
    if (c.watch != Watch::Nothing) prompt = std::make_unique<PromptFrames>(c.watch == Watch::TheView ? shown.view : another);
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window)) << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.item->drawn() > 0; }, kWaitMs)) << c.name;
    // Nothing left to draw, no wait running.
    QTest::qWait(50);
    const int before = shown.item->drawn();

    CountedItem* item = shown.item;
    QMetaObject::invokeMethod(item, [item] { item->update(); }, Qt::QueuedConnection);
    // Posted events only, never a timer: the call, then whatever it queues.
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.item->drawn() > before, c.drawnAtOnce) << c.name;
    // Drawn in the end either way, once and for all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.item->drawn() > before; }, kWaitMs)) << c.name;
    QTest::qWait(50);
    EXPECT_EQ(shown.item->drawn(), before + 1) << c.name;
  }
}

}  // namespace
}  // namespace sonarix
