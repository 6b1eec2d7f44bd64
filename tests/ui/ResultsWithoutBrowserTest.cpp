// The results window when its browser plugin cannot be found (a broken
// installation): navigating fails with the program's message, and the window
// stays usable. Run without QT_PLUGIN_PATH, so that the plugin is out of reach.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>

#include "ResultsWindow.h"

namespace sonarix {
namespace {

TEST(ResultsWithoutBrowser, NavigatingReportsTheMissingPluginEachTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString page = dir.filePath(QStringLiteral("temp.html"));
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body>page</body></html>");
  file.close();

  ResultsWindow window;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      window.navigate(page);
      ADD_FAILURE() << "navigated without the browser plugin, attempt " << attempt;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("Не найден модуль браузера"), std::string::npos)
          << error.what();
    }
  }
  window.show();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace sonarix
