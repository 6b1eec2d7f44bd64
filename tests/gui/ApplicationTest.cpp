#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include "settings/Options.h"
#include "shell/Application.h"
#include "shell/Main.h"
#include "shell/TerminationSignal.h"
#include "windows/About.h"
#include "windows/Results.h"

namespace sonarix {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  MainEnvironment Environment(bool trayAvailable) const {
    return {trayAvailable, dir.path(), dir.filePath(QStringLiteral("cache"))};
  }
  void WriteResultFile(const TFormMain& form) const {
    QFile file(form.AppDir() + QStringLiteral("temp.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  static int VisibleWindows() {
    int visible = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) ++visible;
    return visible;
  }

  QTemporaryDir dir;
};

TEST_F(ApplicationTest, StartsWithNothingOnScreenButTheTrayIcon) {
  Application application(Environment(true));
  EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Sonarix"));
  EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Sonarix"));
  EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Quillon"));
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_EQ(VisibleWindows(), 0);
  for (QWidget* window : std::initializer_list<QWidget*>{
           &application.FormMain(), &application.FormResults(), &application.FormOptions(),
           &application.FormAbout()})
    EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
  auto* tray = application.FormMain().findChild<QSystemTrayIcon*>(QStringLiteral("LMDTrayIconMain"));
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->isVisible());
}

TEST_F(ApplicationTest, ExitEndsTheEventLoopWithCodeZero) {
  Application application(Environment(true));
  WriteResultFile(application.FormMain());
  QTimer::singleShot(0, &application.FormMain(), [&] { application.FormMain().MExitClick(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(application.FormMain().ExitRequested());
  EXPECT_FALSE(QFile::exists(application.FormMain().AppDir() + QStringLiteral("temp.html")));
}

// A window that refuses every close, as the options dialog does with a bad port.
class Stubborn final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(ApplicationTest, ExitEndsTheLoopWhateverTheOpenWindowsSay) {
  Application application(Environment(true));
  Stubborn stubborn;
  stubborn.show();
  QTimer::singleShot(0, &application.FormMain(), [&] { application.FormMain().MExitClick(); });
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(ApplicationTest, SigtermTakesTheExitSteps) {
  Application application(Environment(true));
  WriteResultFile(application.FormMain());
  QTimer::singleShot(0, &application.FormMain(), [] { std::raise(SIGTERM); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(application.FormMain().ExitRequested());
  EXPECT_FALSE(QFile::exists(application.FormMain().AppDir() + QStringLiteral("temp.html")));
}

TEST_F(ApplicationTest, WithoutANotificationAreaTheWindowIsShownAndItsCloseExits) {
  Application application(Environment(false));
  TFormMain& form = application.FormMain();
  EXPECT_TRUE(form.isVisible());
  WriteResultFile(form);
  QTimer::singleShot(0, &form, [&form] { form.close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(form.ExitRequested());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(QFile::exists(form.AppDir() + QStringLiteral("temp.html")));
}

TEST(TerminationSignalTest, OneSignalPerBurstDeliveredByTheEventLoop) {
  TerminationSignal watch;
  QSignalSpy received(&watch, &TerminationSignal::Received);
  std::raise(SIGTERM);
  std::raise(SIGTERM);
  EXPECT_EQ(received.count(), 0);  // nothing runs inside the signal handler
  ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(received.count(), 1);
  EXPECT_THROW(TerminationSignal(), std::logic_error);
}

TEST(TerminationSignalTest, PreviousHandlerIsBackAfterwards) {
  const auto previous = std::signal(SIGTERM, SIG_IGN);
  { TerminationSignal watch; }
  EXPECT_EQ(std::signal(SIGTERM, previous), SIG_IGN);
}

}  // namespace
}  // namespace sonarix
