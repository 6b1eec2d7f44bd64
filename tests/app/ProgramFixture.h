#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <limits>
#include <memory>

#include "AboutDialog.h"
#include "Application.h"
#include "BrowserClient.h"
#include "ExitSteps.h"
#include "HttpClient.h"
#include "IdlePolicy.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "ProgramEnvironment.h"
#include "SearchController.h"
#include "TrayController.h"
#include "TrayIcon.h"
#include "support/MainWindowFixture.h"
#include "support/MessageBoxCatcher.h"

namespace sonarix::test {

/// The program as the application object makes and wires it, its folder a
/// private directory, its searches in the real fetch process and its results
/// in the real browser process; the event loop it ends is not run.
class ProgramFixture : public MainWindowControls {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Create(true);
  }

  void TearDown() override { Destroy(); }

  /// browserProgram: the browser process's program, the one built beside the
  /// program unless given.
  void Create(bool trayAvailable,
              const QString& browserProgram = QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM)) {
    ProgramEnvironment environment;
    environment.trayAvailable = trayAvailable;
    environment.programDir = dir.path();
    environment.fallbackDir = dir.filePath(QStringLiteral("cache"));
    environment.fetchProgram = QStringLiteral(SONARIX_TEST_FETCH_PROGRAM);
    environment.browserProgram = browserProgram;
    program = std::make_unique<Application>(environment);
    // The windows stay for the whole test: none is let go while it looks at them.
    IdlePolicy::Delays delays;
    delays.windowsMs = std::numeric_limits<int>::max();
    program->idlePolicy().setDelays(delays);
    form = &program->mainWindow();
  }

  void Destroy() {
    form = nullptr;
    program.reset();
  }

  TrayController& TrayPart() const { return program->tray(); }
  HttpClient& Http() const { return program->httpClient(); }
  ExitSteps& Exit() const { return program->exitSteps(); }
  BrowserClient& Results() const { return program->browserClient(); }
  OptionsDialog* Options() const { return &program->optionsDialog(); }
  AboutDialog* About() const { return &program->aboutDialog(); }

  /// The tray icon (null while there is no notification area) and its animation's timer.
  QSystemTrayIcon* Tray() const {
    auto* icon = TrayPart().findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
    EXPECT_NE(icon, nullptr);
    return icon;
  }
  QTimer* Timer() const {
    auto* timer = TrayPart().findChild<QTimer*>(QStringLiteral("animationTimer"));
    EXPECT_NE(timer, nullptr);
    return timer;
  }
  /// The tray menu's item of that object name, chosen.
  void Choose(const char* item) const {
    QAction* action = Tray()->contextMenu()->findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
  /// One tick of the busy animation's timer.
  void Tick() const { QMetaObject::invokeMethod(Timer(), "timeout", Qt::DirectConnection); }

  // The window's idle and busy states, with the tray icon's.
  void ExpectIdle(const char* when) const {
    for (const auto& c : kStateTable)
      EXPECT_EQ(Find<QWidget>(c.name)->isEnabled(), c.idle) << c.name << " " << when;
    EXPECT_EQ(Combo()->currentText(), QString()) << when;
    EXPECT_TRUE(Radio("byNameButton")->isChecked()) << when;
    EXPECT_TRUE(Radio("inMp3Button")->isChecked()) << when;
    EXPECT_FALSE(Radio("inTextsButton")->isChecked()) << when;
    EXPECT_FALSE(Progress()->isVisibleTo(form)) << when;
    EXPECT_TRUE(Find<QLabel>("descriptionLabel")->isVisibleTo(form)) << when;
    EXPECT_FALSE(Timer()->isActive()) << when;
    EXPECT_EQ(Tray()->icon().cacheKey(), TrayPart().idleIcon().cacheKey()) << when;
    EXPECT_FALSE(form->isBusy()) << when;
  }
  void ExpectBusy(const char* when) const {
    for (const auto& c : kStateTable)
      EXPECT_EQ(Find<QWidget>(c.name)->isEnabled(), c.busy) << c.name << " " << when;
    EXPECT_TRUE(Timer()->isActive()) << when;
    EXPECT_TRUE(form->isBusy()) << when;
  }
  // Plays the client's part: the request ends with an error and no outcome
  // event, which the program tells as a failure (the box is closed at once).
  void EndRequestWithoutOutcome() const {
    Http().abort();
    MessageBoxCatcher told;
    Q_EMIT Http().errorOccurred();
  }
  static QByteArray PixelsOf(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  }

  QString ResultPath() const { return program->search().resultFilePath(); }
  void writeResultFile(const QByteArray& bytes) const {
    QFile file(ResultPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir dir;
  std::unique_ptr<Application> program;

 private:
  // Enabled state of every input control: idle, busy.
  struct ControlState {
    const char* name;
    bool idle;
    bool busy;
  };
  static constexpr ControlState kStateTable[] = {
      {"searchBox", true, false},      {"byNameButton", true, false},
      {"byWordsButton", true, false},  {"bySingerButton", true, false},
      {"inMp3Button", true, false},    {"inTextsButton", false, false},
      {"inChordsButton", true, false}, {"resetButton", false, false},
      {"searchButton", false, false},
  };
};

}  // namespace sonarix::test
