#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// The GoogleTest runner owns the one QApplication every Qt test uses.
int main(int argc, char* argv[]) {
  // Tests never touch the user's settings: each test program starts with a
  // configuration directory of its own, empty, removed at its end.
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
