/*
 * Compares the frame the X server reports with the expected one while the window is shown, moved,
 * closed and minimised. The window manager acts in its own time, so the tests poll until the state
 * they want appears and fail after a time limit. main brings up the display first, then chooses
 * the Qt platform, prepares the browser engine and creates the application, and runs the tests
 * while all of these are alive.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BrowserEngine.h"
#include "BrowserWindow.h"
#include "support/QtPrinters.h"
#include "support/X11Queries.h"
#include "support/XvfbSession.h"

// The results window on a real X server with a window manager, where the frame's size
// is known only after the window manager has framed the window. The geometry checked
// is the X server's own: that of the frame window openbox puts around the window.

namespace sonarix {
namespace {

// main starts the X server with this width and height, and kCentred is worked out from them, so
// the three must change together.
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 1024;
// The longest a single wait may take; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;
// (1280 - 600) / 2 and (1024 - 600) / 2.
const QRect kCentred(340, 212, 600, 600);

using test::atom;
using test::connection;
using test::frameOnServer;
using test::Reply;

// The window manager's _NET_WM_ALLOWED_ACTIONS for the window.
std::vector<xcb_atom_t> allowedActions(const QWidget& window) {
  // An empty result means either that the request failed or that the property is not set yet, so
  // callers have to poll. The reply is freed with std::free, as xcb requires.
  xcb_connection_t* c = connection();
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          c,
          xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                           atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64),
          nullptr),
      &std::free);
  if (!reply) return {};
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes and an atom takes four, so 12 bytes give three atoms.
  return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

class ResultsOnX11 : public ::testing::Test {
 protected:
  void TearDown() override { window_.hide(); }

  // Shows the window and waits until its frame stands where it should.
  void showAndWaitForFrameAt(const QRect& expected) {
    window_.show();
    waitForFrameAt(expected);
  }
  void waitForFrameAt(const QRect& expected) {
    // The frame is read again for the message, so a late change may show there. The failure is not
    // fatal, and the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOnServer(window_) == expected; }, kWaitMs))
        << ::testing::PrintToString(frameOnServer(window_)) << " instead of "
        << ::testing::PrintToString(expected);
  }

  QTemporaryDir partial_;
  BrowserWindow window_{partial_.filePath(QStringLiteral("downloads"))};
};

TEST_F(ResultsOnX11, TheFrameIs600x600AndCentred) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(),
            QRect(0, 0, kDesktopWidth, kDesktopHeight));
  showAndWaitForFrameAt(kCentred);
  const QMargins margins = window_.windowHandle()->frameMargins();
  // A title bar shows that a window manager has really framed the window; with no margins the size
  // check below would say nothing about frames.
  EXPECT_GT(margins.top(), 0) << "the window manager drew no title bar";
  EXPECT_EQ(window_.size(),
            QSize(600 - margins.left() - margins.right(), 600 - margins.top() - margins.bottom()));
  EXPECT_EQ(window_.frameGeometry(), kCentred);
}

TEST_F(ResultsOnX11, EveryShowCentresAgainAndForgetsTheUsersPlace) {
  showAndWaitForFrameAt(kCentred);
  window_.move(50, 60);
  // The move has to reach the server before the window closes. Otherwise the wait for kCentred
  // could be met by a frame that never left the centre.
  waitForFrameAt(QRect(50, 60, 600, 600));
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  showAndWaitForFrameAt(kCentred);
  window_.hide();
  showAndWaitForFrameAt(kCentred);
}

TEST_F(ResultsOnX11, RestoringFromMinimisedKeepsTheUsersPlace) {
  showAndWaitForFrameAt(kCentred);
  window_.move(70, 80);
  waitForFrameAt(QRect(70, 80, 600, 600));
  window_.showMinimized();
  // Waits until the window is really off the screen, so that showNormal restores it from the
  // minimised state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.windowHandle()->isExposed(); }, kWaitMs));
  window_.showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  waitForFrameAt(QRect(70, 80, 600, 600));
}

TEST_F(ResultsOnX11, TheWindowManagerOffersMinimiseAndCloseOnly) {
  showAndWaitForFrameAt(kCentred);
  std::vector<xcb_atom_t> actions;
  // Each poll overwrites actions, so the first list that is not empty is the one the checks below
  // search.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !(actions = allowedActions(window_)).empty(); }, kWaitMs));
  const auto allowed = [&](const char* name) {
    return std::find(actions.begin(), actions.end(), atom(name)) != actions.end();
  };
  EXPECT_TRUE(allowed("_NET_WM_ACTION_MINIMIZE"));
  EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_VERT"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_RESIZE"));
}

}  // namespace
}  // namespace sonarix

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  // Declared outside the try block so that the display outlives the application, which is
  // destroyed at the end of the inner block.
  std::optional<sonarix::test::XvfbSession> session;
  try {
    session.emplace(sonarix::kDesktopWidth, sonarix::kDesktopHeight);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X display for the test: %s\n", error.what());
    return 1;
  }
  // Has to be set before QApplication is constructed, which is when Qt picks its platform; the
  // last argument overwrites a value from the environment.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    // As the browser process prepares the engine before its application exists.
    // In a folder of the run's own, removed at its end.
    const QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("sonarix-x11-test-XXXXXX")));
    const QString folder = scratch.path();
    // The application is declared after the scratch folder and so is destroyed before the folder
    // is removed.
    sonarix::prepareBrowserEngine(
        {folder + QStringLiteral("/downloads"), folder + QStringLiteral("/tmp")});
    QApplication app(argc, argv);
    // The tests close their only window and then show it again, so closing it must not make the
    // application quit.
    QApplication::setQuitOnLastWindowClosed(false);
    status = RUN_ALL_TESTS();
  }
  return status;
}
