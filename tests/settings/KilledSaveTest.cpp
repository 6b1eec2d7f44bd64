// A save ended by SIGKILL at any moment leaves the previous file or the new
// one, whole: a child process saves two sets of settings in turn, without end,
// and is killed after a random delay, again and again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "SaveLoopSets.h"
#include "SettingsFiles.h"
#include "SettingsStore.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using test::readAll;

// Returns the file a save of the set writes, from a store of its own.
QByteArray fileOfSet(char set) {
  QTemporaryDir dir;
  test::useConfigHome(dir.path());
  SettingsStore store;
  store.writeStrings(test::saveLoopSet(set));
  return readAll(store.location());
}

// Tells whether QSettings, reading the bytes from a path it has never seen,
// finds exactly the set's texts in them.
bool parsesAsSet(const QByteArray& content, char set) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("copy.conf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return false;
  file.close();
  QSettings read(path, QSettings::IniFormat);
  for (const StoredText& t : test::saveLoopSet(set)) {
    const QVariant value = read.value(t.value.section.toString() + u'/' + t.value.name.toString());
    if (value.typeId() != QMetaType::QString || value.toString() != t.text) return false;
  }
  return read.allKeys().size() == 4;
}

// Runs the save loop as a child process and kills (and reaps) it at the latest
// when this object ends.
class SaveLoop final {
 public:
  SaveLoop(const QString& configDir, char firstSet) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string dir = QFile::encodeName(configDir).toStdString();
    const char set[] = {firstSet, '\0'};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(SONARIX_SAVE_LOOP_PATH, SONARIX_SAVE_LOOP_PATH, dir.c_str(), set, nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~SaveLoop() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  SaveLoop(const SaveLoop&) = delete;
  SaveLoop& operator=(const SaveLoop&) = delete;

  /// Waits for the child to report its store open; returns false when it ended instead.
  bool waitReady() {
    char c = 0;
    return pid_ > 0 && ::read(out_, &c, 1) == 1 && c == 'R';
  }

  /// Kills the child and returns its wait status.
  int kill() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

  /// Returns the letters of the sets the child reported saved, after it ended.
  std::string saved() {
    std::string saved;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0;)
      saved.append(chunk, static_cast<std::size_t>(n));
    return saved;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
};

int killCount() {
  const char* count = std::getenv("SONARIX_SAVE_KILLS");
  return count != nullptr ? std::atoi(count) : 200;
}

TEST(KilledSave, LeavesThePreviousOrTheNewFileWhole) {
  const std::map<char, QByteArray> files{
      {'I', fileOfSet('I')}, {'A', fileOfSet('A')}, {'B', fileOfSet('B')}};
  ASSERT_NE(files.at('A'), files.at('B'));

  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QString dir = config.filePath(QStringLiteral("Quillon"));
  const QString path = dir + QStringLiteral("/Sonarix.conf");
  ASSERT_TRUE(QDir().mkpath(dir));
  {
    QFile initial(path);
    ASSERT_TRUE(initial.open(QIODevice::WriteOnly));
    ASSERT_EQ(initial.write(files.at('I')), files.at('I').size());
  }

  constexpr unsigned kSeed = 20240611;
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  const int kills = killCount();
  char onDisk = 'I';
  int leftPrevious = 0;
  int leftNew = 0;
  std::size_t savesTotal = 0;
  std::size_t savesMost = 0;
  std::set<QString> leftovers;
  qsizetype mostExtra = 0;
  for (int k = 0; k < kills; ++k) {
    const char first = k % 2 == 0 ? 'A' : 'B';
    SaveLoop loop(config.path(), first);
    ASSERT_TRUE(loop.waitReady()) << "kill " << k << ": the save loop did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    const int status = loop.kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "kill " << k << ": the save loop ended by itself, status " << status;
    const std::string saved = loop.saved();
    savesTotal += saved.size();
    savesMost = std::max(savesMost, saved.size());

    // Before the kill the file held the last set reported saved (or, with
    // none, what the previous child left); the save in flight was of the next.
    const char previous = saved.empty() ? onDisk : saved.back();
    const char inFlight = saved.empty() ? first : (previous == 'A' ? 'B' : 'A');
    const QByteArray content = readAll(path);
    char found = '?';
    for (const auto& [set, file] : files)
      if (content == file) found = set;
    ASSERT_TRUE(found == previous || found == inFlight)
        << "kill " << k << " after " << saved.size() << " saves: expected set " << previous
        << " or " << inFlight << ", the file holds " << content.size() << " bytes:\n"
        << content.toStdString();
    EXPECT_TRUE(parsesAsSet(content, found)) << "kill " << k;
    (found == previous ? leftPrevious : leftNew)++;
    onDisk = found;

    // A kill between the link of the new file under its temporary name and
    // the rename leaves that file; the next child's opening removes it.
    qsizetype extra = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (name == QStringLiteral("Sonarix.conf")) continue;
      ++extra;
      leftovers.insert(name);
    }
    EXPECT_LE(extra, 1) << "kill " << k << ": temporary files pile up";
    mostExtra = std::max(mostExtra, extra);
  }
  std::cout << kills << " kills (seed " << kSeed << "): " << leftPrevious
            << " left the previous file, " << leftNew << " the new one; " << savesTotal
            << " saves in all, at most " << savesMost << " before one kill; file sizes "
            << files.at('A').size() << " and " << files.at('B').size() << " bytes; "
            << leftovers.size() << " temporary files left by a kill, at most " << mostExtra
            << " at once\n";
}

}  // namespace
}  // namespace sonarix
