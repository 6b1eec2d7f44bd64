// The browser process's client when its browser program cannot be found (a
// broken installation): navigating fails with the program's message each time,
// and nothing is started.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>

#include "BrowserClient.h"
#include "support/EngineProbe.h"

namespace sonarix {
namespace {

// Both programs are tried twice on one client, so a failed first start must not leave a state in
// which the second navigate() returns quietly.
TEST(BrowserWithoutProgram, NavigatingReportsTheMissingBrowserEachTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString page = dir.filePath(QStringLiteral("temp.html"));
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body>page</body></html>");
  // Closing flushes the page to disk, which leaves the program as the only thing missing.
  file.close();

  // An empty path, then a path in the fresh folder where no file was made.
  for (const QString& program : {QString(), dir.filePath(QStringLiteral("sonarix-browser"))}) {
    BrowserClient window(program);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      try {
        window.navigate(page);
        ADD_FAILURE() << "navigated without the browser program, attempt " << attempt;
      } catch (const std::runtime_error& error) {
        // The text is checked as well as the type, because an unreadable page also throws
        // std::runtime_error.
        EXPECT_NE(std::string(error.what()).find("Не найдена программа просмотра результатов"),
                  std::string::npos)
            << error.what();
      }
    }
    EXPECT_FALSE(window.isRunning());
    // Outside the try block: an exception from prepare() would fail the test.
    window.prepare();  // quietly nothing
    EXPECT_FALSE(window.isRunning());
  }
}

TEST(BrowserWithoutProgram, AnUnreadablePageThrowsAndStartsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A program that exists, so the exceptions below come from the page and not from a missing
  // browser.
  BrowserClient window(QStringLiteral("/bin/true"));
  // In order: a missing file, a folder, an empty path, and a file whose parent folders are
  // missing.
  const QString cases[] = {dir.filePath(QStringLiteral("temp.html")), dir.path(), QString(),
                           dir.filePath(QStringLiteral("no/such/dir/temp.html"))};
  for (const QString& path : cases) {
    EXPECT_THROW(window.navigate(path), std::runtime_error) << '"' << path.toStdString() << '"';
  }
  EXPECT_FALSE(window.isRunning());
}

TEST(BrowserWithoutProgram, TheTrayProgramNeverLoadsTheBrowserEngine) {
  EXPECT_FALSE(test::engineProcessRunning());
  EXPECT_FALSE(test::engineResourcesMapped());
  // Lists every library mapped into this process, whether linked or loaded later.
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("libQt6WebEngine")) << "the tray side links the engine";
}

}  // namespace
}  // namespace sonarix
