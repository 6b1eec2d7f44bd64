#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "WindowPlacement.h"
#include "support/QtPrinters.h"
#include "support/X11Queries.h"
#include "support/XvfbSession.h"
#include "widgets/ScriptedWindowManager.h"

// The corner placement on a real X server whose window manager frames a window
// in the steps Openbox takes under load: the frame first stands at its final
// size with the window in its top-left corner, and the window takes its place
// inside only after it has asked to be moved by that unfinished frame. The
// geometry checked is the X server's own: that of the frame window.

namespace sonarix {
namespace {

using test::ScriptedWindowManager;

constexpr int kDesktopWidth = 1024;
constexpr int kDesktopHeight = 768;
constexpr int kWaitMs = 10000;
// 275 x 220 in a frame of 277 x 241: 10 pixels in from the right, 40 up from the bottom.
const QRect kCorner(1024 - 277 - 10, 768 - 241 - 40, 277, 241);

ScriptedWindowManager* windowManager = nullptr;

using test::atom;
using test::connection;
using test::frameOnServer;
using test::Reply;

// Marks a place in the program's stream of X events: a message the program
// sends itself, seen here once Qt has handled every event before it.
class EventMarks final : public QAbstractNativeEventFilter {
 public:
  EventMarks() : type_(atom("_SONARIX_TEST_MARK")) { qApp->installNativeEventFilter(this); }
  ~EventMarks() override { qApp->removeNativeEventFilter(this); }

  // Returns once the program has handled the X events sent to it before the call.
  void pass(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type_;
    message.data.data32[0] = ++sent_;
    xcb_connection_t* c = connection();
    xcb_send_event(c, 0, window, 0, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen_ == sent_; }, kWaitMs))
        << "the mark did not come back";
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->type != type_) return false;
    seen_ = client->data.data32[0];
    return true;
  }

 private:
  xcb_atom_t type_;
  uint32_t sent_ = 0;
  uint32_t seen_ = 0;
};

// Returns once the window manager has handled the requests the program has made.
void toTheWindowManager() {
  xcb_connection_t* c = connection();
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  windowManager->sync();
}

// A fixed-size window that keeps itself at the corner as the program's dialogs do.
class CornerWindow final : public QWidget {
 public:
  CornerWindow() { setFixedSize(275, 220); }

  /// As "Найти" does with the shown main window.
  void placeAgain() { placement_.place(*this); }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    placement_.follow(*this, *event);
    return handled;
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!event->spontaneous()) placement_.place(*this);
  }

 private:
  WindowPlacement placement_;
};

class CornerPlacementOnX11 : public ::testing::Test {
 protected:
  void TearDown() override { window_.hide(); }

  // Returns once the program has handled what the window manager has told it
  // and the window manager what the program asked in return, twice over.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      toTheWindowManager();
      marks_.pass(id());
      QCoreApplication::sendPostedEvents();
    }
  }

  xcb_window_t id() const { return static_cast<xcb_window_t>(window_.winId()); }

  bool frameComesTo(const QRect& expected) {
    return QTest::qWaitFor([&] { return frameOnServer(window_) == expected; }, kWaitMs);
  }

  void showAndExpectTheCorner(const char* what) {
    window_.show();
    EXPECT_TRUE(frameComesTo(kCorner))
        << what << ": " << ::testing::PrintToString(frameOnServer(window_));
    // And it stays there once everything is told.
    settle();
    EXPECT_EQ(frameOnServer(window_), kCorner) << what;
  }

  void hide() {
    window_.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnServer(window_).isNull(); }, kWaitMs));
  }

  // Moves the frame to (x, y) as a drag by the title bar does, and waits until
  // the program has heard of it (with whatever it has not heard yet) and done
  // what it does about it.
  void dragTo(int x, int y) {
    windowManager->drag(id(), x, y);
    windowManager->sync();
    const QPoint client(x + ScriptedWindowManager::kLeft, y + ScriptedWindowManager::kTop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.geometry().topLeft() == client; }, kWaitMs));
    settle();
  }

  EventMarks marks_;
  CornerWindow window_;
};

TEST_F(CornerPlacementOnX11, TheFrameEndsAtTheCornerThoughTheWindowWasPlacedByAnUnfinishedOne) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(),
            QRect(0, 0, kDesktopWidth, kDesktopHeight));
  // Framed anew at each showing.
  for (const char* showing : {"first showing", "second showing", "third showing"}) {
    showAndExpectTheCorner(showing);
    hide();
  }
}

TEST_F(CornerPlacementOnX11, ADragIsKeptUntilTheWindowIsPlacedAgain) {
  showAndExpectTheCorner("shown");
  int requests = windowManager->moveRequests();
  dragTo(100, 120);
  EXPECT_EQ(frameOnServer(window_), QRect(100, 120, 277, 241));
  EXPECT_EQ(windowManager->moveRequests(), requests) << "the program moved the dragged window";

  // Placed again, as "Найти" does, and dragged away before the program has
  // heard that the window manager put it at the corner: it hears of both at once.
  window_.placeAgain();
  toTheWindowManager();
  ASSERT_EQ(frameOnServer(window_), kCorner);
  requests = windowManager->moveRequests();
  dragTo(300, 200);
  EXPECT_EQ(frameOnServer(window_), QRect(300, 200, 277, 241));
  EXPECT_EQ(windowManager->moveRequests(), requests)
      << "the program moved the window dragged at once";

  hide();
  showAndExpectTheCorner("shown again after a drag");
}

}  // namespace
}  // namespace sonarix

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<sonarix::test::XvfbSession> session;
  std::optional<sonarix::test::ScriptedWindowManager> windowManager;
  try {
    session.emplace(sonarix::kDesktopWidth, sonarix::kDesktopHeight,
                    sonarix::test::XvfbSession::WindowManager::kNone);
    windowManager.emplace(session->display());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X display for the test: %s\n", error.what());
    return 1;
  }
  sonarix::windowManager = &*windowManager;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    status = RUN_ALL_TESTS();
  }
  return status;
}
