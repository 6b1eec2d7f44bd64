#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppDirectory.h"
#include "support/FileModes.h"

namespace sonarix {
namespace {

TEST(AppDirectory, ProgramDirectoryWhereAFileCanBeCreatedElseTheFallback) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString writable = scratch.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(writable));
  const QString plainFile = scratch.filePath(QStringLiteral("not-a-directory"));
  {
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString fallback = scratch.filePath(QStringLiteral("cache/Quillon/Sonarix"));

  const struct {
    const char* name;
    QString programDir;
    QString expected;
  } cases[] = {
      {"writable", writable, writable + u'/'},
      {"writable, given with a delimiter", writable + u'/', writable + u'/'},
      // Not writable even for root.
      {"under /proc", QStringLiteral("/proc"), fallback + u'/'},
      {"a file, not a directory", plainFile, fallback + u'/'},
      {"missing", scratch.filePath(QStringLiteral("gone")), fallback + u'/'},
      {"unknown", QString(), fallback + u'/'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseAppDir(c.programDir, fallback), c.expected) << c.name;
    // The probe leaves nothing behind.
    if (c.programDir == writable) {
      EXPECT_TRUE(QDir(writable)
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .isEmpty())
          << c.name;
    }
  }
  EXPECT_TRUE(QFileInfo(fallback).isDir());
}

// The fallback folders made are the user's alone, whatever the umask; one that is
// there keeps its mode.
TEST(AppDirectory, TheFallbackIsMadeTheUsersAlone) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const test::Umask umask(022);
  const QString cache = scratch.filePath(QStringLiteral("cache"));
  chooseAppDir(QString(), cache + QStringLiteral("/Quillon/Sonarix"));
  const auto modeOf = [](const QString& path) {
    return test::modeOf(QFileInfo(path).filesystemFilePath());
  };
  for (const QString& made :
       {cache, cache + QStringLiteral("/Quillon"), cache + QStringLiteral("/Quillon/Sonarix")})
    EXPECT_EQ(modeOf(made), 0700u) << qPrintable(made);
  ASSERT_TRUE(QFile::setPermissions(
      cache + QStringLiteral("/Quillon/Sonarix"),
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
  chooseAppDir(QString(), cache + QStringLiteral("/Quillon/Sonarix"));
  EXPECT_EQ(modeOf(cache + QStringLiteral("/Quillon/Sonarix")), 0750u);
}

}  // namespace
}  // namespace sonarix
