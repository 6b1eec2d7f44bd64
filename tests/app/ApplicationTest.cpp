#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

#include <csignal>
#include <vector>

#include "AboutDialog.h"
#include "Application.h"
#include "BrowserClient.h"
#include "ExitSteps.h"
#include "IdlePolicy.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "SearchController.h"
#include "TrayController.h"
#include "support/MessageBoxCatcher.h"
#include "support/StandardErrorCapture.h"

namespace sonarix {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  ProgramEnvironment environment(bool trayAvailable) const {
    return {trayAvailable, dir_.path(), dir_.filePath(QStringLiteral("cache"))};
  }
  static void writeResultFile(Application& application) {
    QFile file(application.search().resultFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  static bool resultFileExists(Application& application) {
    return QFile::exists(application.search().resultFilePath());
  }
  static int visibleWindows() {
    int visible = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) ++visible;
    return visible;
  }

  QTemporaryDir dir_;
};

TEST_F(ApplicationTest, StartsWithNothingOnScreenButTheTrayIcon) {
  Application application(environment(true));
  EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Sonarix"));
  EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Sonarix"));
  EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Quillon"));
  EXPECT_EQ(QApplication::applicationVersion(), QStringLiteral(SONARIX_PROJECT_VERSION));
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_EQ(visibleWindows(), 0);
  EXPECT_FALSE(application.mainWindow().isVisible());
  EXPECT_FALSE(application.mainWindow().hasWidgets()) << "the window's controls before it is shown";
  EXPECT_FALSE(application.hasOptionsDialog());
  EXPECT_FALSE(application.hasAboutDialog());
  EXPECT_FALSE(application.idlePolicy().isPending(IdlePolicy::Release::Windows));
  EXPECT_FALSE(application.browserClient().isVisible());
  EXPECT_FALSE(application.browserClient().isRunning())
      << "a browser process before the main window is shown";
  auto* tray = application.tray().findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->isVisible());

  // The dialogs are made hidden when first asked for, with Qt's texts in them Russian.
  for (QWidget* window :
       std::initializer_list<QWidget*>{&application.optionsDialog(), &application.aboutDialog()})
    EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "Select All"), QStringLiteral("Выделить всё"))
      << "Qt's own texts in Russian, whatever the locale";
  EXPECT_EQ(visibleWindows(), 0);
}

// Once everything has been hidden for a while the dialogs and the main
// window's controls go; shown again, they hold what they held.
TEST_F(ApplicationTest, HiddenWindowsGoAndComeBackAsTheyWere) {
  Application application(environment(true));
  MainWindow& form = application.mainWindow();
  IdlePolicy& policy = application.idlePolicy();
  IdlePolicy::Delays delays;
  delays.windowsMs = 50;
  policy.setDelays(delays);
  int due = 0;
  QObject::connect(&policy, &IdlePolicy::released, [&due](IdlePolicy::Release what) {
    if (what == IdlePolicy::Release::Windows) ++due;
  });
  const auto pending = [&policy] { return policy.isPending(IdlePolicy::Release::Windows); };
  const auto box = [&form] { return form.findChild<QComboBox*>(QStringLiteral("searchBox")); };

  form.showSearch();
  ASSERT_NE(box(), nullptr);
  box()->addItems({QStringLiteral("калинка"), QStringLiteral("тройка")});
  box()->setEditText(QStringLiteral("typed"));
  auto* host = application.optionsDialog().findChild<QLineEdit*>(QStringLiteral("proxyEdit"));
  ASSERT_NE(host, nullptr);
  host->setText(QStringLiteral("proxy.example"));
  application.aboutDialog().show();
  form.close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(pending()) << "the About dialog is shown";
  application.aboutDialog().close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(pending());
  form.showSearch();
  QCoreApplication::processEvents();
  EXPECT_FALSE(pending()) << "a showing stops the time";
  form.close();

  ASSERT_TRUE(QTest::qWaitFor([&due] { return due > 0; }, 5000));
  EXPECT_FALSE(form.hasWidgets());
  EXPECT_EQ(box(), nullptr);
  EXPECT_FALSE(application.hasOptionsDialog());
  EXPECT_FALSE(application.hasAboutDialog());
  EXPECT_FALSE(pending()) << "nothing is left to let go";
  EXPECT_EQ(application.proxySettings().host, QStringLiteral("proxy.example"));
  EXPECT_EQ(form.history(), (QStringList{QStringLiteral("калинка"), QStringLiteral("тройка")}));

  form.showSearch();
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(box()->count(), 2);
  EXPECT_EQ(box()->currentText(), QStringLiteral("typed"));
  EXPECT_EQ(application.optionsDialog().currentSettings().host, QStringLiteral("proxy.example"));
  form.close();
  EXPECT_EQ(due, 1);
}

TEST_F(ApplicationTest, ExitEndsTheEventLoopWithCodeZero) {
  Application application(environment(true));
  writeResultFile(application);
  QTimer::singleShot(0, &application.mainWindow(), [&] { application.exitSteps().exitProgram(); });
  EXPECT_EQ(application.exec(), 0);
  EXPECT_TRUE(application.exitSteps().exitRequested());
  EXPECT_FALSE(resultFileExists(application));
}

// A window that refuses every close, as the options dialog does with a bad port.
class Stubborn final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(ApplicationTest, ExitEndsTheLoopWhateverTheOpenWindowsSay) {
  Application application(environment(true));
  Stubborn stubborn;
  stubborn.show();
  QTimer::singleShot(0, &application.mainWindow(), [&] { application.exitSteps().exitProgram(); });
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(application.exec(), 0);
}

TEST_F(ApplicationTest, SigtermTakesTheExitSteps) {
  Application application(environment(true));
  writeResultFile(application);
  QTimer::singleShot(0, &application.mainWindow(), [] { std::raise(SIGTERM); });
  EXPECT_EQ(application.exec(), 0);
  EXPECT_TRUE(application.exitSteps().exitRequested());
  EXPECT_FALSE(resultFileExists(application));
}

// SIGTERM ends the program also when the settings cannot be saved, and also
// while the question of a "Выход" whose save failed waits for an answer.
TEST_F(ApplicationTest, SigtermEndsTheProgramWhenTheSettingsCannotBeSaved) {
  const QString store = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/Quillon/Sonarix.conf");
  QFile::remove(store);  // as an earlier test left it
  ASSERT_TRUE(QDir().mkpath(store)) << "a folder in the file's place: every save fails";
  for (const bool asking : {false, true}) {
    SCOPED_TRACE(asking ? "while asking" : "at once");
    Application application(environment(true));
    MainWindow& window = application.mainWindow();
    writeResultFile(application);
    std::vector<QString> texts;
    // The report is closed with its OK; the question is left waiting.
    test::MessageBoxCatcher catcher(
        [&](const test::ShownBox& box) {
          texts.push_back(box.text);
          if (box.buttons & QMessageBox::No) std::raise(SIGTERM);
        },
        QMessageBox::NoButton);
    test::StandardErrorCapture errors;
    if (asking)
      QTimer::singleShot(0, &window, [&application] { application.exitSteps().exitProgram(); });
    else
      QTimer::singleShot(0, &window, [] { std::raise(SIGTERM); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_TRUE(application.exitSteps().exitRequested());
    EXPECT_FALSE(resultFileExists(application));
    EXPECT_EQ(texts.size(), asking ? 2u : 0u);
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Failed to set data for 'History'")));
  }
  QDir(store).removeRecursively();
}

TEST_F(ApplicationTest, WithoutANotificationAreaTheWindowIsShownAndItsCloseExits) {
  Application application(environment(false));
  MainWindow& form = application.mainWindow();
  EXPECT_TRUE(form.isVisible());
  writeResultFile(application);
  QTimer::singleShot(0, &form, [&form] { form.close(); });
  EXPECT_EQ(application.exec(), 0);
  EXPECT_TRUE(application.exitSteps().exitRequested());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(resultFileExists(application));
}

}  // namespace
}  // namespace sonarix
