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
    ASSERT_TRUE(dir_.isValid());
    create(true);
  }

  void TearDown() override { destroy(); }

  /// browserProgram: the browser process's program, the one built beside the
  /// program unless given.
  void create(bool trayAvailable,
              const QString& browserProgram = QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM)) {
    ProgramEnvironment environment;
    environment.trayAvailable = trayAvailable;
    environment.programDir = dir_.path();
    environment.fallbackDir = dir_.filePath(QStringLiteral("cache"));
    environment.fetchProgram = QStringLiteral(SONARIX_TEST_FETCH_PROGRAM);
    environment.browserProgram = browserProgram;
    program_ = std::make_unique<Application>(environment);
    // The windows stay for the whole test: none is let go while it looks at them.
    IdlePolicy::Delays delays;
    delays.windowsMs = std::numeric_limits<int>::max();
    program_->idlePolicy().setDelays(delays);
    form_ = &program_->mainWindow();
  }

  void destroy() {
    form_ = nullptr;
    program_.reset();
  }

  TrayController& trayPart() const { return program_->tray(); }
  HttpClient& http() const { return program_->httpClient(); }
  ExitSteps& exit() const { return program_->exitSteps(); }
  BrowserClient& results() const { return program_->browserClient(); }
  OptionsDialog* options() const { return &program_->optionsDialog(); }
  AboutDialog* about() const { return &program_->aboutDialog(); }

  /// The tray icon (null while there is no notification area) and its animation's timer.
  QSystemTrayIcon* tray() const {
    auto* icon = trayPart().findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
    EXPECT_NE(icon, nullptr);
    return icon;
  }
  QTimer* timer() const {
    auto* timer = trayPart().findChild<QTimer*>(QStringLiteral("animationTimer"));
    EXPECT_NE(timer, nullptr);
    return timer;
  }
  /// The tray menu's item of that object name, chosen.
  void choose(const char* item) const {
    QAction* action = tray()->contextMenu()->findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
  /// One tick of the busy animation's timer.
  void tick() const { QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection); }

  // The window's idle and busy states, with the tray icon's.
  void expectIdle(const char* when) const {
    for (const auto& c : kStateTable)
      EXPECT_EQ(find<QWidget>(c.name)->isEnabled(), c.idle) << c.name << " " << when;
    EXPECT_EQ(combo()->currentText(), QString()) << when;
    EXPECT_TRUE(radio("byNameButton")->isChecked()) << when;
    EXPECT_TRUE(radio("inMp3Button")->isChecked()) << when;
    EXPECT_FALSE(radio("inTextsButton")->isChecked()) << when;
    EXPECT_FALSE(progress()->isVisibleTo(form_)) << when;
    EXPECT_TRUE(find<QLabel>("descriptionLabel")->isVisibleTo(form_)) << when;
    EXPECT_FALSE(timer()->isActive()) << when;
    EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey()) << when;
    EXPECT_FALSE(form_->isBusy()) << when;
  }
  void expectBusy(const char* when) const {
    for (const auto& c : kStateTable)
      EXPECT_EQ(find<QWidget>(c.name)->isEnabled(), c.busy) << c.name << " " << when;
    EXPECT_TRUE(timer()->isActive()) << when;
    EXPECT_TRUE(form_->isBusy()) << when;
  }
  // Plays the client's part: the request ends with an error and no outcome
  // event, which the program tells as a failure (the box is closed at once).
  void endRequestWithoutOutcome() const {
    http().abort();
    MessageBoxCatcher told;
    Q_EMIT http().errorOccurred();
  }
  static QByteArray pixelsOf(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  }

  QString resultPath() const { return program_->search().resultFilePath(); }
  void writeResultFile(const QByteArray& bytes) const {
    QFile file(resultPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir dir_;
  std::unique_ptr<Application> program_;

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
