#include <gtest/gtest.h>

#include <QApplication>

// The GoogleTest runner owns the one QApplication every Qt test uses.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
