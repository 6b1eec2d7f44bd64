/*
 * Runs the whole program against a settings file in a temporary directory and checks what start-up
 * loads from it and what each way of ending writes back. A test first puts the file or an obstacle
 * in place, then makes the program, works its controls and calls exitProgram() or endProgram().
 * The outcome is read from the message boxes caught, the finished signal, the result file that a
 * completed exit deletes, and a fresh copy of the store. The store has to be arranged before the
 * program is made, since loading happens during creation.
 */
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
#include "support/QtPrinters.h"
#include "support/StandardErrorCapture.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

// Compared word for word with the second box of a failed exit, and used to tell that question from
// the error report before it.
const QString kQuitWithoutSaving = u"Не удалось сохранить настройки. Выйти без сохранения?"_s;

// The program with its store in a directory of the test's own, holding what
// the test stored before the program is made.
class SettingsKeeperTest : public test::ProgramFixture {
 protected:
  // The base SetUp is not called, so no program exists yet when a test body begins; each test
  // makes its own through start() or create(), after the variable points at the temporary
  // directory.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  }

  // A null array means no file at all, as on a first start; any other array, even an empty one, is
  // written out as the file.
  void start(const QByteArray& stored) {
    if (!stored.isNull()) {
      QDir().mkpath(config_.filePath(u"Quillon"_s));
      QFile file(storeFile());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(stored);
    }
    // The QFile above has left its scope by now, so the bytes are flushed and closed before the
    // program reads them.
    create(true);
  }

  QString storeFile() const { return config_.filePath(u"Quillon/Sonarix.conf"_s); }

  // A short write counts as failure as well as a failed open. The file is closed on return, so a
  // caller may change its permissions straight afterwards.
  static bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }

  // The stored text, read from a copy QSettings has never seen.
  QString stored(const StoredValue& value) const {
    // A copy that cannot be made, a missing key and an empty value all come back as an empty
    // string. A test that must tell these apart has to read the file itself.
    QTemporaryDir copy;
    QFile::copy(storeFile(), copy.filePath(u"c.conf"_s));
    return QSettings(copy.filePath(u"c.conf"_s), QSettings::IniFormat)
        .value(value.section.toString() + u'/' + value.name.toString())
        .toString();
  }

  // These three look the control up by object name at each call and give null if the dialog has no
  // child of that name and type.
  QCheckBox* proxyCheck() const { return options()->findChild<QCheckBox*>(u"proxyCheckBox"_s); }
  QLineEdit* proxyEdit() const { return options()->findChild<QLineEdit*>(u"proxyEdit"_s); }
  QLineEdit* portEdit() const { return options()->findChild<QLineEdit*>(u"portEdit"_s); }

  QTemporaryDir config_;
};

TEST_F(SettingsKeeperTest, StartUpLoadsTheHistoryAndHandsTheProxyToTheOptionsDialog) {
  MessageBoxCatcher catcher;
  // The doubled backslashes put the escapes \r\n into the file, and the INI reader turns them into
  // real line ends. The text "newest", line end, "older", line end has to give two entries, with
  // no empty third one after the last line end.
  start(
      "[Search]\nHistory=newest\\r\\nolder\\r\\n\n"
      "[Settings]\nProxy=proxy.local\nProxyPort=3128\nProxyEnable=True\n");
  EXPECT_EQ(items(), (QStringList{u"newest"_s, u"older"_s}));
  EXPECT_EQ(combo()->currentText(), QString()) << "only the list is filled";
  EXPECT_TRUE(catcher.boxes().empty());
  EXPECT_TRUE(proxyCheck()->isChecked());
  EXPECT_EQ(proxyEdit()->text(), u"proxy.local"_s);
  EXPECT_EQ(portEdit()->text(), u"3128"_s);
  EXPECT_EQ(http().proxy(), u"proxy.local"_s);
  EXPECT_EQ(http().proxyPort(), 3128);
}

TEST_F(SettingsKeeperTest, FirstStartLeavesAnEmptyStoreBehind) {
  start(QByteArray());
  EXPECT_EQ(items(), QStringList());
  EXPECT_FALSE(proxyCheck()->isChecked());
  // No file was written beforehand, so opening it for reading succeeds only if the start itself
  // created it.
  QFile file(storeFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray());
}

TEST_F(SettingsKeeperTest, ValueThatIsNotTextIsReportedAndStartUpGoesOn) {
  MessageBoxCatcher catcher;
  // QSettings writes values without a plain text form as @Variant(...), so this port is read back
  // as something other than a string.
  start(
      "[Search]\nHistory=q\\r\\n\n"
      "[Settings]\nProxy=proxy.local\nProxyPort=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\f)\nProxyEnable="
      "True\n");
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.boxes()[0].title, u"Sonarix"_s);
  EXPECT_EQ(catcher.boxes()[0].text, u"Invalid data type for 'ProxyPort'"_s);
  // The values are read in the order history, proxy, port, enable. The third one fails here, so
  // the first two are in place while the check box stays clear although the file says True.
  EXPECT_EQ(items(), QStringList{u"q"_s}) << "the reads before it happened";
  EXPECT_EQ(proxyEdit()->text(), u"proxy.local"_s);
  EXPECT_FALSE(proxyCheck()->isChecked()) << "the reads after it were skipped";
  EXPECT_FALSE(exit().exitRequested());

  exit().exitProgram();
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_EQ(stored(kProxyPortValue), QString()) << "the exit stores text in its place";
}

TEST_F(SettingsKeeperTest, ExitSavesTheListAndTheOptionsDialogsControls) {
  MessageBoxCatcher catcher;
  // The history uses a bare line feed and has none at its end, yet it is saved with CR LF after
  // each entry. The port is one above 65535, the highest there is, so start-up reports it.
  start("[Search]\nHistory=a\\nb\n[Settings]\nProxy=h\nProxyPort=65536\nProxyEnable=True\n");
  combo()->insertItem(0, u"Кино"_s);
  // Changes the HTTP side alone. The save takes the dialog's field, which still holds "h".
  http().setProxy(u"not saved"_s);
  exit().exitProgram();
  ASSERT_TRUE(exit().exitRequested());
  EXPECT_EQ(stored(kHistoryValue), u"Кино\r\na\r\nb\r\n"_s);
  EXPECT_EQ(stored(kProxyValue), u"h"_s);
  EXPECT_EQ(stored(kProxyPortValue), u"65536"_s) << "the refused port is written back as it was";
  EXPECT_EQ(stored(kProxyEnableValue), u"True"_s);
  EXPECT_EQ(catcher.boxes().size(), 1u) << "the port message of the start-up only";
}

TEST_F(SettingsKeeperTest, ResetListIsSavedEmpty) {
  start("[Search]\nHistory=a\\r\\n\n");
  // Escape in the query box clears the history list too, which the next line makes sure of before
  // the save.
  QTest::keyClick(edit(), Qt::Key_Escape);
  ASSERT_EQ(items(), QStringList());
  exit().exitProgram();
  EXPECT_EQ(stored(kHistoryValue), QString());
  QFile file(storeFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Checked in the raw bytes because stored() would give an empty string for a missing key as
  // well; the key must stay, with nothing after the equals sign.
  EXPECT_TRUE(file.readAll().contains("\nHistory=\n"));
}

TEST_F(SettingsKeeperTest, ExitThatCannotSaveStopsAndCanBeChosenAgain) {
  start("[Search]\nHistory=old\\r\\n\n");
  QFile original(storeFile());
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  // Taken after start-up, so that anything the start wrote is part of the comparison and only the
  // failed save could make a difference.
  const QByteArray before = original.readAll();
  // The result file shows how far an exit got: it is deleted after a successful save and must
  // survive an exit that stops at the save.
  writeResultFile("page");
  combo()->insertItem(0, u"new"_s);
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  MessageBoxCatcher catcher;
  {
    // The limit lasts until the end of this block, so the first exit fails to write and the second
    // one, further down, can save.
    test::FileSizeLimit full(8);
    ASSERT_TRUE(full.isSet());
    exit().exitProgram();
  }
  ASSERT_EQ(catcher.boxes().size(), 2u) << "the report, then the question, answered no";
  EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.boxes()[0].text, u"Failed to set data for 'History'"_s);
  EXPECT_EQ(catcher.boxes()[1].text, kQuitWithoutSaving);
  EXPECT_FALSE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 0) << "the program goes on";
  EXPECT_TRUE(QFile::exists(resultPath())) << "the exit stopped before deleting the result file";
  QFile after(storeFile());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before) << "nothing lost";

  exit().exitProgram();
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_EQ(stored(kHistoryValue), u"new\r\nold\r\n"_s);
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
  // Declared outside the loop because the attribute has to outlast arrange(); reset() lets go of
  // it before the next clean-up.
  std::unique_ptr<test::Immutable> frozen;
  // Makes the path read-only: by its mode for an ordinary user, immutable for root.
  const auto readOnly = [&](const QString& path, QFile::Permissions permissions) {
    if (!root) return QFile::setPermissions(path, permissions);
    frozen = std::make_unique<test::Immutable>(path);
    return frozen->isSet();
  };
  const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  // A folder needs the execute bits for the files in it to be reached, so this takes away writing
  // and nothing else.
  const QFile::Permissions searchable =
      readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
  const struct {
    const char* what;
    std::function<bool()> arrange;  // false: cannot be made here
  } cases[] = {
      {"a folder in the file's place", [&] { return QDir().mkpath(storeFile()); }},
      {"a FIFO in the file's place",
       [&] { return ::mkfifo(QFile::encodeName(storeFile()).constData(), 0600) == 0; }},
      {"a read-only file",
       [&] { return write(storeFile(), stored) && readOnly(storeFile(), readable); }},
      {"a link to a file that may not be written",
       [&] {
         // The target is made read-only, not the link, since writing through the link is decided
         // by the target's own permissions.
         return write(elsewhere, stored) && QFile::link(elsewhere, storeFile()) &&
                readOnly(elsewhere, readable);
       }},
      {"a configuration folder that may not be written",
       [&] { return write(storeFile(), stored) && readOnly(folder, searchable); }},
  };
  // Five arrangements times two ways of ending make ten passes, each with a new program and an
  // emptied folder.
  for (const auto& c : cases) {
    for (const bool ended : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (ended ? ", the session ending" : ", \"Выход\""));
      // The order matters: the program goes first, then the immutable attribute, then the write
      // permission comes back, and only then can the folders be removed. On the first pass the
      // paths do not exist yet, and the results of these calls are ignored.
      destroy();
      frozen.reset();
      QFile::setPermissions(folder, searchable | QFile::WriteOwner);
      QFile::setPermissions(elsewhere, readable | QFile::WriteOwner);
      QDir(folder).removeRecursively();
      QDir(config_.filePath(u"dotfiles"_s)).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(folder));
      // frozen is set only once arrange() has got as far as the attribute, so for root an earlier
      // failure, such as a write that did not work, still fails the test.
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
        // Not start(), which would write the store itself and disturb the arrangement.
        create(true);
        EXPECT_TRUE(startUp.boxes().empty()) << "nothing reported at start-up";
      }
      writeResultFile("page");
      combo()->insertItem(0, u"new"_s);
      QSignalSpy closed(&exit(), &ExitSteps::finished);

      if (ended) {
        MessageBoxCatcher catcher;
        test::StandardErrorCapture errors;
        exit().endProgram();
        EXPECT_TRUE(catcher.boxes().empty()) << "no one may be there to answer";
        EXPECT_TRUE(exit().exitRequested());
        EXPECT_EQ(closed.count(), 1);
        // The failed save must not keep the remaining exit steps from running.
        EXPECT_FALSE(QFile::exists(resultPath()));
        const QString told = errors.text();
        EXPECT_TRUE(told.contains(u"Failed to set data for 'History'"_s)) << told.toStdString();
        EXPECT_TRUE(told.contains(storeFile())) << told.toStdString();
        continue;
      }
      // No has to come first, because the program must still be running for the second try. After
      // No nothing has finished and the result file is there; after Yes finished has come once and
      // the file is gone.
      for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        const bool yes = answer == QMessageBox::Yes;
        SCOPED_TRACE(yes ? "yes" : "no");
        MessageBoxCatcher catcher(answer);
        exit().exitProgram();
        ASSERT_EQ(catcher.boxes().size(), 2u);
        EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(catcher.boxes()[0].title, u"Sonarix"_s);
        EXPECT_EQ(catcher.boxes()[0].text, u"Failed to set data for 'History'"_s);
        EXPECT_EQ(catcher.boxes()[0].buttonTexts, QStringList{u"OK"_s});
        EXPECT_EQ(catcher.boxes()[1].icon, QMessageBox::NoIcon);
        EXPECT_EQ(catcher.boxes()[1].title, u"Sonarix"_s);
        EXPECT_EQ(catcher.boxes()[1].text, kQuitWithoutSaving);
        EXPECT_EQ(catcher.boxes()[1].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(catcher.boxes()[1].buttonTexts.contains(u"Да"_s));
        EXPECT_TRUE(catcher.boxes()[1].buttonTexts.contains(u"Нет"_s));
        EXPECT_EQ(catcher.boxes()[1].defaultButton, u"Нет"_s);
        EXPECT_EQ(exit().exitRequested(), yes);
        EXPECT_EQ(closed.count(), yes ? 1 : 0);
        EXPECT_EQ(QFile::exists(resultPath()), !yes);
      }
    }
  }
  // Without this the temporary directory could not be removed at the end. The folder alone gets
  // its write permission back, as deleting a read-only file takes write access to its folder, not
  // to the file.
  frozen.reset();
  QFile::setPermissions(folder, searchable | QFile::WriteOwner);
}

// "Выход" chosen again from the tray while the failed save's question is up
// opens no second question; the session's end meanwhile ends the program
// and the question asks nothing more.
TEST_F(SettingsKeeperTest, WhileTheQuestionIsUpExitAsksNothingMoreAndTheSessionsEndEndsTheProgram) {
  // A folder where the file belongs makes every save fail, for root as well.
  ASSERT_TRUE(QDir().mkpath(storeFile()));
  create(true);
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  int questions = 0;
  // The handler refers to the catcher being constructed here, which works because it first runs
  // when a box is shown, after construction.
  MessageBoxCatcher catcher(
      [&](const test::ShownBox& box) {
        // The error report comes through here first and is passed over, so the steps below run
        // with the question open.
        if (box.text != kQuitWithoutSaving) return;
        ++questions;
        exit().exitProgram();  // the tray menu's "Выход" once more
        EXPECT_EQ(catcher.boxes().size(), 2u) << "no further box";
        // The second failed save is told on standard error; capturing it keeps the text out of the
        // test's output.
        test::StandardErrorCapture errors;
        exit().endProgram();
        EXPECT_TRUE(exit().exitRequested());
        // NoButton leaves the question unanswered, so a box still visible is closed here to let
        // the outer exitProgram() return.
        for (QWidget* window : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) box->close();
      },
      QMessageBox::NoButton);
  exit().exitProgram();
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(exit().exitRequested());
  EXPECT_GE(closed.count(), 1);
}

TEST_F(SettingsKeeperTest, ExitWhileTheOptionsDialogIsOpenSavesItsControlsUnchecked) {
  start(QByteArray());
  MessageBoxCatcher catcher;
  bool ran = false;
  // choose() below returns only when the modal dialog closes, so the steps are queued beforehand
  // and run from the dialog's own event loop.
  QTimer::singleShot(0, options(), [&] {
    ran = true;
    QTest::mouseClick(proxyCheck(), Qt::LeftButton, {}, QPoint(8, 8));
    proxyEdit()->setText(u"proxy.local"_s);
    portEdit()->setText(u"abc"_s);
    exit().exitProgram();  // from the tray menu, the dialog still open
    EXPECT_TRUE(exit().exitRequested());
    EXPECT_TRUE(catcher.boxes().empty()) << "the dialog's port check does not run";
    // With the proxy switched off the dialog can close although "abc" is no port number.
    proxyCheck()->setChecked(false);
    options()->close();
  });
  choose("networkAction");
  EXPECT_TRUE(ran);
  // True although the box was cleared before closing: the store holds the controls as they were at
  // the exit.
  EXPECT_EQ(stored(kProxyEnableValue), u"True"_s);
  EXPECT_EQ(stored(kProxyValue), u"proxy.local"_s);
  EXPECT_EQ(stored(kProxyPortValue), u"abc"_s);
}

TEST_F(SettingsKeeperTest, NetworkSettingsChosenAgainWhileOpenIsReportedAndLeavesTheDialogAlone) {
  start(QByteArray());
  MessageBoxCatcher catcher;
  bool ran = false;
  QTimer::singleShot(0, options(), [&] {
    ran = true;
    QTest::mouseClick(proxyCheck(), Qt::LeftButton, {}, QPoint(8, 8));
    proxyEdit()->setText(u"proxy.local"_s);
    portEdit()->setText(u"99999"_s);
    // The dialog is already open, so this second showing must be refused with one error box and
    // leave the typed values, even the bad port, untouched.
    choose("networkAction");  // the tray menu's "Настройка сети" once more
    EXPECT_TRUE(options()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), options());
    EXPECT_TRUE(proxyCheck()->isChecked());
    EXPECT_EQ(proxyEdit()->text(), u"proxy.local"_s);
    EXPECT_EQ(portEdit()->text(), u"99999"_s);
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::Critical);
    // 99999 is above the highest port, so a valid one goes in before the close, where the check
    // runs.
    portEdit()->setText(u"3128"_s);
    options()->close();
  });
  choose("networkAction");
  // Guards against a pass in which the queued steps, and the checks inside them, never ran.
  EXPECT_TRUE(ran);
  EXPECT_FALSE(options()->isVisible());
  EXPECT_EQ(catcher.boxes().size(), 1u) << "the port check ran only at the last close";
  // Closing the dialog is what hands the port to the HTTP side.
  EXPECT_EQ(http().proxyPort(), 3128);
}

}  // namespace
}  // namespace sonarix
