#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <QTest>

#include <memory>

namespace sonarix::test {

/// A test of one of the program's dialogs, made by the test into dialog_;
/// the dialog goes at the end of the test, before the test's own members.
template <class Dialog>
class DialogFixture : public ::testing::Test {
 protected:
  void TearDown() override { dialog_.reset(); }

  void show() {
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  /// The dialog's child of that object name and class (a failure when there is none).
  template <class T>
  T* find(const char* name) const {
    T* child = dialog_->template findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  /// Its button "Закрыть".
  QPushButton* close() const { return find<QPushButton>("closeButton"); }

  std::unique_ptr<Dialog> dialog_;
};

}  // namespace sonarix::test
