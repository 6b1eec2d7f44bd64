// The life of a helper process on its own, with shell scripts for programs:
// a program that is not there, one that cannot be run, one that ends by
// itself, one that ends with its input, and one that ignores the end of its
// input and has to be killed, also when it is replaced while still ending;
// and an end found while a write waits, which is told from the event loop.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <vector>

#include "HelperProcess.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(testLog, "sonarix.test.helper")

constexpr int kWaitMs = 10000;

// Whether the process is gone and reaped (a zombie still takes signal 0).
bool reaped(qint64 pid) {
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Programs of the test's own: shell scripts (or other files) in a temporary folder.
class Programs {
 public:
  QString script(const char* name, const char* body, bool executable = true) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) permissions |= QFileDevice::ExeOwner;
    file.setPermissions(permissions);
    return path;
  }
  QString folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// A helper process with what it wrote and how it ended.
struct Helper {
  explicit Helper(const QString& program, QByteArray farewell = {})
      : process(program, testLog(), std::move(farewell)) {
    QObject::connect(&process, &HelperProcess::readable, [this] {
      toldInside = toldInside || inside;
      output += process.readAll();
    });
    QObject::connect(&process, &HelperProcess::ended, [this](const HelperEnd& end) {
      toldInside = toldInside || inside;
      ends.push_back(end);
    });
  }
  bool waitForEnd() {
    return QTest::qWaitFor([this] { return !ends.empty(); }, kWaitMs);
  }
  bool waitForOutput(const QByteArray& text) {
    return QTest::qWaitFor([&] { return output.contains(text); }, kWaitMs);
  }
  // Starts a new process and waits until it runs: its id, 0 if it does not.
  qint64 startRunning() {
    if (process.start() != HelperProcess::Start::Started) return 0;
    return QTest::qWaitFor([this] { return process.processId() > 0; }, kWaitMs)
               ? process.processId()
               : 0;
  }

  // Writes at once, noting whether anything was told from inside the call.
  void writeNow(std::string_view bytes) {
    inside = true;
    process.writeNow(bytes);
    inside = false;
  }

  HelperProcess process;
  QByteArray output;
  std::vector<HelperEnd> ends;
  bool inside = false;
  bool toldInside = false;
};

TEST(HelperProcess, AProgramThatIsNotThereStartsNothing) {
  Programs programs;
  const QString cases[] = {
      QString(),
      programs.folder() + QStringLiteral("/nonexistent"),
      programs.script("not-executable", "#!/bin/sh\nexec cat\n", false),
  };
  for (const QString& program : cases) {
    SCOPED_TRACE(program.toStdString());
    Helper helper(program);
    EXPECT_EQ(helper.process.start(), HelperProcess::Start::Missing);
    EXPECT_FALSE(helper.process.isRunning());
    EXPECT_EQ(helper.process.processId(), 0);
    helper.process.endQuietly();
    QTest::qWait(50);
    EXPECT_TRUE(helper.ends.empty()) << "the end of nothing was told";
  }
}

TEST(HelperProcess, AProgramThatCannotBeRunIsToldAsNotStartedFromTheEventLoop) {
  Programs programs;
  Helper helper(programs.script("no-interpreter", "#!/nonexistent/interpreter\n"));
  ASSERT_EQ(helper.process.start(), HelperProcess::Start::Started);
  EXPECT_TRUE(helper.ends.empty()) << "told inside start()";
  ASSERT_TRUE(helper.waitForEnd());
  ASSERT_EQ(helper.ends.size(), 1u);
  EXPECT_FALSE(helper.ends[0].started);
  EXPECT_FALSE(helper.ends[0].why.isEmpty());
  EXPECT_FALSE(helper.process.isRunning());
  QTest::qWait(50);
  EXPECT_EQ(helper.ends.size(), 1u) << "told more than once";
}

TEST(HelperProcess, AnEndByItselfIsToldOnceWithItsExitCode) {
  Programs programs;
  Helper helper(programs.script("exits", "#!/bin/sh\necho going\nexit 3\n"));
  ASSERT_EQ(helper.process.start(), HelperProcess::Start::Started);
  const qint64 pid = helper.process.processId();
  ASSERT_TRUE(helper.waitForEnd());
  ASSERT_EQ(helper.ends.size(), 1u);
  EXPECT_TRUE(helper.ends[0].started);
  EXPECT_FALSE(helper.ends[0].asked);
  EXPECT_FALSE(helper.ends[0].crashed);
  EXPECT_EQ(helper.ends[0].exitCode, 3);
  EXPECT_EQ(helper.output, "going\n") << "output before the end is read";
  EXPECT_FALSE(helper.process.isRunning());
  EXPECT_TRUE(reaped(pid));

  // The next start is a new process.
  ASSERT_EQ(helper.process.start(), HelperProcess::Start::Started);
  EXPECT_EQ(helper.process.start(), HelperProcess::Start::Running);
  EXPECT_TRUE(QTest::qWaitFor([&] { return helper.ends.size() == 2; }, kWaitMs));
}

TEST(HelperProcess, EndingQuietlySaysTheFarewellAndClosesTheInput) {
  Programs programs;
  Helper helper(programs.script("echoes", "#!/bin/sh\nexec cat\n"), "bye\n");
  ASSERT_EQ(helper.process.start(), HelperProcess::Start::Started);
  helper.process.write("hello\n");
  ASSERT_TRUE(helper.waitForOutput("hello\n"));
  helper.process.endQuietly();
  EXPECT_TRUE(helper.process.isRunning()) << "not waited for";
  ASSERT_TRUE(helper.waitForEnd());
  EXPECT_EQ(helper.output, "hello\nbye\n");
  EXPECT_TRUE(helper.ends[0].asked);
  EXPECT_FALSE(helper.ends[0].crashed);
  EXPECT_EQ(helper.ends[0].exitCode, 0);
}

TEST(HelperProcess, AnEndFoundWhileWritingIsToldFromTheEventLoop) {
  Programs programs;
  // The process reads nothing, and a process of its own keeps the pipe open
  // once it is gone (through another descriptor: the shell gives a background
  // command /dev/null for input): a write that fills the pipe leaves the next
  // one waiting until the process has ended.
  Helper helper(programs.script("stuck",
                                "#!/bin/sh\n"
                                "exec 3<&0\n"
                                "sleep 600 <&3 >/dev/null 2>&1 3<&- &\n"
                                "echo $!\n"
                                "exec sleep 600 3<&-\n"));
  const qint64 pid = helper.startRunning();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(helper.waitForOutput("\n"));
  struct Keeper {
    ~Keeper() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    pid_t pid;
  } const keeper{pid_t(helper.output.trimmed().toLongLong())};
  ASSERT_GT(keeper.pid, 0);

  const std::string block(256 * 1024, 'x');
  helper.writeNow(block);  // as much as the pipe takes
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  helper.writeNow("more");
  EXPECT_TRUE(helper.ends.empty()) << "the end was told inside writeNow()";
  ASSERT_TRUE(helper.waitForEnd());
  EXPECT_FALSE(helper.toldInside);
  EXPECT_TRUE(helper.ends[0].crashed);
  EXPECT_FALSE(helper.ends[0].asked);
  EXPECT_FALSE(helper.process.isRunning());
}

// A process that does not read its input (sleep): closing it does not end it.
class DeafHelper : public testing::Test {
 protected:
  void SetUp() override {
    pid_ = helper_.startRunning();
    ASSERT_GT(pid_, 0);
  }

  Programs programs_;
  Helper helper_{programs_.script("deaf", "#!/bin/sh\nexec sleep 600\n")};
  qint64 pid_ = 0;
};

TEST_F(DeafHelper, EndingQuietlyKillsItAfterTheWait) {
  helper_.process.endQuietly();
  ASSERT_TRUE(helper_.waitForEnd());
  EXPECT_TRUE(helper_.ends[0].asked);
  EXPECT_TRUE(helper_.ends[0].crashed) << "killed";
  EXPECT_TRUE(reaped(pid_)) << "a zombie stays";
}

TEST_F(DeafHelper, StoppingWaitsForTheKillAndTellsNothing) {
  helper_.process.stop();
  EXPECT_FALSE(helper_.process.isRunning());
  EXPECT_TRUE(reaped(pid_)) << "not waited for";
  QTest::qWait(50);
  EXPECT_TRUE(helper_.ends.empty());
}

TEST_F(DeafHelper, StillEndingItIsReplacedAndItsKillSparesTheNewOne) {
  helper_.process.endQuietly();
  ASSERT_EQ(helper_.process.start(), HelperProcess::Start::Started) << "the ending one is not kept";
  EXPECT_TRUE(reaped(pid_)) << "the ending one was not killed and waited for";
  ASSERT_TRUE(QTest::qWaitFor([&] { return helper_.process.processId() > 0; }, kWaitMs));
  EXPECT_NE(helper_.process.processId(), pid_);

  // The old one's kill is not the new one's.
  EXPECT_FALSE(
      QTest::qWaitFor([&] { return !helper_.ends.empty(); }, HelperProcess::kQuitWaitMs + 1000))
      << "the new process ended";
  EXPECT_TRUE(helper_.process.isRunning());
  helper_.process.stop();
}

}  // namespace
}  // namespace sonarix
