#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "ProgramFixture.h"
#include "SettingsStore.h"
#include "StoredValues.h"
#include "support/FileSizeLimit.h"
#include "support/Immutable.h"
#include "support/StandardErrorCapture.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

const QString QuitWithoutSaving = u"Не удалось сохранить настройки. Выйти без сохранения?"_s;

// The program with its store in a directory of the test's own, holding what
// the test stored before the program is made.
class SettingsKeeperTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  }

  void Start(const QByteArray& stored) {
    if (!stored.isNull()) {
      QDir().mkpath(config_.filePath(u"Quillon"_s));
      QFile file(StoreFile());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(stored);
    }
    Create(true);
  }

  QString StoreFile() const { return config_.filePath(u"Quillon/Sonarix.conf"_s); }

  static bool Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }

  // The stored text, read from a copy QSettings has never seen.
  QString Stored(const StoredValue& value) const {
    QTemporaryDir copy;
    QFile::copy(StoreFile(), copy.filePath(u"c.conf"_s));
    return QSettings(copy.filePath(u"c.conf"_s), QSettings::IniFormat)
        .value(value.section.toString() + u'/' + value.name.toString())
        .toString();
  }

  QCheckBox* ProxyCheck() const {
    return Options()->findChild<QCheckBox*>(u"proxyCheckBox"_s);
  }
  QLineEdit* ProxyEdit() const { return Options()->findChild<QLineEdit*>(u"proxyEdit"_s); }
  QLineEdit* PortEdit() const { return Options()->findChild<QLineEdit*>(u"portEdit"_s); }

  QTemporaryDir config_;
};

TEST_F(SettingsKeeperTest, StartUpLoadsTheHistoryAndHandsTheProxyToTheOptionsDialog) {
  MessageBoxCatcher catcher;
  Start(
      "[Search]\nHistory=newest\\r\\nolder\\r\\n\n"
      "[Settings]\nProxy=proxy.local\nProxyPort=3128\nProxyEnable=True\n");
  EXPECT_EQ(Items(), (QStringList{u"newest"_s, u"older"_s}));
  EXPECT_EQ(Combo()->currentText(), QString()) << "only the list is filled";
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_TRUE(ProxyCheck()->isChecked());
  EXPECT_EQ(ProxyEdit()->text(), u"proxy.local"_s);
  EXPECT_EQ(PortEdit()->text(), u"3128"_s);
  EXPECT_EQ(Http().proxy(), u"proxy.local"_s);
  EXPECT_EQ(Http().proxyPort(), 3128);
}

TEST_F(SettingsKeeperTest, FirstStartLeavesAnEmptyStoreBehind) {
  Start(QByteArray());
  EXPECT_EQ(Items(), QStringList());
  EXPECT_FALSE(ProxyCheck()->isChecked());
  QFile file(StoreFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray());
}

TEST_F(SettingsKeeperTest, ValueThatIsNotTextIsReportedAndStartUpGoesOn) {
  MessageBoxCatcher catcher;
  Start(
      "[Search]\nHistory=q\\r\\n\n"
      "[Settings]\nProxy=proxy.local\nProxyPort=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\nProxyEnable="
      "True\n");
  ASSERT_EQ(catcher.Boxes().size(), 1u);
  EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.Boxes()[0].title, u"Sonarix"_s);
  EXPECT_EQ(catcher.Boxes()[0].text, u"Invalid data type for 'ProxyPort'"_s);
  EXPECT_EQ(Items(), QStringList{u"q"_s}) << "the reads before it happened";
  EXPECT_EQ(ProxyEdit()->text(), u"proxy.local"_s);
  EXPECT_FALSE(ProxyCheck()->isChecked()) << "the reads after it were skipped";
  EXPECT_FALSE(Exit().exitRequested());

  Exit().exitProgram();
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_EQ(Stored(kProxyPortValue), QString()) << "the exit stores text in its place";
}

TEST_F(SettingsKeeperTest, ExitSavesTheListAndTheOptionsDialogsControls) {
  MessageBoxCatcher catcher;
  Start("[Search]\nHistory=a\\nb\n[Settings]\nProxy=h\nProxyPort=65536\nProxyEnable=True\n");
  Combo()->insertItem(0, u"Кино"_s);
  Http().setProxy(u"not saved"_s);
  Exit().exitProgram();
  ASSERT_TRUE(Exit().exitRequested());
  EXPECT_EQ(Stored(kHistoryValue), u"Кино\r\na\r\nb\r\n"_s);
  EXPECT_EQ(Stored(kProxyValue), u"h"_s);
  EXPECT_EQ(Stored(kProxyPortValue), u"65536"_s) << "the refused port is written back as it was";
  EXPECT_EQ(Stored(kProxyEnableValue), u"True"_s);
  EXPECT_EQ(catcher.Boxes().size(), 1u) << "the port message of the start-up only";
}

TEST_F(SettingsKeeperTest, ResetListIsSavedEmpty) {
  Start("[Search]\nHistory=a\\r\\n\n");
  QTest::keyClick(Edit(), Qt::Key_Escape);
  ASSERT_EQ(Items(), QStringList());
  Exit().exitProgram();
  EXPECT_EQ(Stored(kHistoryValue), QString());
  QFile file(StoreFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\nHistory=\n"));
}

TEST_F(SettingsKeeperTest, ExitThatCannotSaveStopsAndCanBeChosenAgain) {
  Start("[Search]\nHistory=old\\r\\n\n");
  QFile original(StoreFile());
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray before = original.readAll();
  writeResultFile("page");
  Combo()->insertItem(0, u"new"_s);
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  MessageBoxCatcher catcher;
  {
    test::FileSizeLimit full(8);
    ASSERT_TRUE(full.isSet());
    Exit().exitProgram();
  }
  ASSERT_EQ(catcher.Boxes().size(), 2u) << "the report, then the question, answered no";
  EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.Boxes()[0].text, u"Failed to set data for 'History'"_s);
  EXPECT_EQ(catcher.Boxes()[1].text, QuitWithoutSaving);
  EXPECT_FALSE(Exit().exitRequested());
  EXPECT_EQ(closed.count(), 0) << "the program goes on";
  EXPECT_TRUE(QFile::exists(ResultPath())) << "the exit stopped before deleting the result file";
  QFile after(StoreFile());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before) << "nothing lost";

  Exit().exitProgram();
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_EQ(Stored(kHistoryValue), u"new\r\nold\r\n"_s);
}

// A save that fails every time: "Выход" reports it and asks whether to quit
// without saving; "Нет" keeps the program running, "Да" ends it with the other
// exit steps. The session's end and SIGTERM end it without asking, the failure
// told on standard error. Root passes every permission check, so for root the
// read-only cases are made with the immutable attribute.
TEST_F(SettingsKeeperTest, ASaveThatKeepsFailingNeitherTrapsTheUserNorHoldsUpTheSessionsEnd) {
  const bool root = ::geteuid() == 0;
  const QString folder = config_.filePath(u"Quillon"_s);
  const QString elsewhere = config_.filePath(u"dotfiles/Sonarix.conf"_s);
  const QByteArray stored = "[Search]\nHistory=old\\r\\n\n";
  std::unique_ptr<test::Immutable> frozen;
  // Makes the path read-only: by its mode for an ordinary user, immutable for root.
  const auto readOnly = [&](const QString& path, QFile::Permissions permissions) {
    if (!root) return QFile::setPermissions(path, permissions);
    frozen = std::make_unique<test::Immutable>(path);
    return frozen->isSet();
  };
  const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  const QFile::Permissions searchable =
      readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
  const struct {
    const char* what;
    std::function<bool()> arrange;  // false: cannot be made here
  } cases[] = {
      {"a folder in the file's place", [&] { return QDir().mkpath(StoreFile()); }},
      {"a FIFO in the file's place",
       [&] { return ::mkfifo(QFile::encodeName(StoreFile()).constData(), 0600) == 0; }},
      {"a read-only file",
       [&] { return Write(StoreFile(), stored) && readOnly(StoreFile(), readable); }},
      {"a link to a file that may not be written",
       [&] {
         return Write(elsewhere, stored) && QFile::link(elsewhere, StoreFile()) &&
                readOnly(elsewhere, readable);
       }},
      {"a configuration folder that may not be written",
       [&] { return Write(StoreFile(), stored) && readOnly(folder, searchable); }},
  };
  for (const auto& c : cases) {
    for (const bool ended : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (ended ? ", the session ending" : ", \"Выход\""));
      Destroy();
      frozen.reset();
      QFile::setPermissions(folder, searchable | QFile::WriteOwner);
      QFile::setPermissions(elsewhere, readable | QFile::WriteOwner);
      QDir(folder).removeRecursively();
      QDir(config_.filePath(u"dotfiles"_s)).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(folder));
      if (!c.arrange()) {
        // Root's read-only cases need a file system with the immutable attribute.
        if (root && frozen)
          std::cout << c.what << ": skipped, no immutable attribute on this file system\n";
        else
          ADD_FAILURE() << "cannot be arranged";
        continue;
      }
      {
        MessageBoxCatcher startUp;
        Create(true);
        EXPECT_TRUE(startUp.Boxes().empty()) << "nothing reported at start-up";
      }
      writeResultFile("page");
      Combo()->insertItem(0, u"new"_s);
      QSignalSpy closed(&Exit(), &ExitSteps::finished);

      if (ended) {
        MessageBoxCatcher catcher;
        test::StandardErrorCapture errors;
        Exit().endProgram();
        EXPECT_TRUE(catcher.Boxes().empty()) << "no one may be there to answer";
        EXPECT_TRUE(Exit().exitRequested());
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(QFile::exists(ResultPath()));
        const QString told = errors.text();
        EXPECT_TRUE(told.contains(u"Failed to set data for 'History'"_s)) << told.toStdString();
        EXPECT_TRUE(told.contains(StoreFile())) << told.toStdString();
        continue;
      }
      for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        const bool yes = answer == QMessageBox::Yes;
        SCOPED_TRACE(yes ? "yes" : "no");
        MessageBoxCatcher catcher(answer);
        Exit().exitProgram();
        ASSERT_EQ(catcher.Boxes().size(), 2u);
        EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(catcher.Boxes()[0].title, u"Sonarix"_s);
        EXPECT_EQ(catcher.Boxes()[0].text, u"Failed to set data for 'History'"_s);
        EXPECT_EQ(catcher.Boxes()[0].buttonTexts, QStringList{u"OK"_s});
        EXPECT_EQ(catcher.Boxes()[1].icon, QMessageBox::NoIcon);
        EXPECT_EQ(catcher.Boxes()[1].title, u"Sonarix"_s);
        EXPECT_EQ(catcher.Boxes()[1].text, QuitWithoutSaving);
        EXPECT_EQ(catcher.Boxes()[1].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(catcher.Boxes()[1].buttonTexts.contains(u"Да"_s));
        EXPECT_TRUE(catcher.Boxes()[1].buttonTexts.contains(u"Нет"_s));
        EXPECT_EQ(catcher.Boxes()[1].defaultButton, u"Нет"_s);
        EXPECT_EQ(Exit().exitRequested(), yes);
        EXPECT_EQ(closed.count(), yes ? 1 : 0);
        EXPECT_EQ(QFile::exists(ResultPath()), !yes);
      }
    }
  }
  frozen.reset();
  QFile::setPermissions(folder, searchable | QFile::WriteOwner);
}

// "Выход" chosen again from the tray while the failed save's question is up
// opens no second question; the session's end meanwhile ends the program
// and the question asks nothing more.
TEST_F(SettingsKeeperTest, WhileTheQuestionIsUpExitAsksNothingMoreAndTheSessionsEndEndsTheProgram) {
  ASSERT_TRUE(QDir().mkpath(StoreFile()));
  Create(true);
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  int questions = 0;
  MessageBoxCatcher catcher(
      [&](const test::ShownBox& box) {
        if (box.text != QuitWithoutSaving) return;
        ++questions;
        Exit().exitProgram();  // the tray menu's "Выход" once more
        EXPECT_EQ(catcher.Boxes().size(), 2u) << "no further box";
        test::StandardErrorCapture errors;
        Exit().endProgram();
        EXPECT_TRUE(Exit().exitRequested());
        for (QWidget* window : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) box->close();
      },
      QMessageBox::NoButton);
  Exit().exitProgram();
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(Exit().exitRequested());
  EXPECT_GE(closed.count(), 1);
}

TEST_F(SettingsKeeperTest, ExitWhileTheOptionsDialogIsOpenSavesItsControlsUnchecked) {
  Start(QByteArray());
  MessageBoxCatcher catcher;
  bool ran = false;
  QTimer::singleShot(0, Options(), [&] {
    ran = true;
    QTest::mouseClick(ProxyCheck(), Qt::LeftButton, {}, QPoint(8, 8));
    ProxyEdit()->setText(u"proxy.local"_s);
    PortEdit()->setText(u"abc"_s);
    Exit().exitProgram();  // from the tray menu, the dialog still open
    EXPECT_TRUE(Exit().exitRequested());
    EXPECT_TRUE(catcher.Boxes().empty()) << "the dialog's port check does not run";
    ProxyCheck()->setChecked(false);
    Options()->close();
  });
  Choose("networkAction");
  EXPECT_TRUE(ran);
  EXPECT_EQ(Stored(kProxyEnableValue), u"True"_s);
  EXPECT_EQ(Stored(kProxyValue), u"proxy.local"_s);
  EXPECT_EQ(Stored(kProxyPortValue), u"abc"_s);
}

TEST_F(SettingsKeeperTest, NetworkSettingsChosenAgainWhileOpenIsReportedAndLeavesTheDialogAlone) {
  Start(QByteArray());
  MessageBoxCatcher catcher;
  bool ran = false;
  QTimer::singleShot(0, Options(), [&] {
    ran = true;
    QTest::mouseClick(ProxyCheck(), Qt::LeftButton, {}, QPoint(8, 8));
    ProxyEdit()->setText(u"proxy.local"_s);
    PortEdit()->setText(u"99999"_s);
    Choose("networkAction");  // the tray menu's "Настройка сети" once more
    EXPECT_TRUE(Options()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), Options());
    EXPECT_TRUE(ProxyCheck()->isChecked());
    EXPECT_EQ(ProxyEdit()->text(), u"proxy.local"_s);
    EXPECT_EQ(PortEdit()->text(), u"99999"_s);
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::Critical);
    PortEdit()->setText(u"3128"_s);
    Options()->close();
  });
  Choose("networkAction");
  EXPECT_TRUE(ran);
  EXPECT_FALSE(Options()->isVisible());
  EXPECT_EQ(catcher.Boxes().size(), 1u) << "the port check ran only at the last close";
  EXPECT_EQ(Http().proxyPort(), 3128);
}

}  // namespace
}  // namespace sonarix
