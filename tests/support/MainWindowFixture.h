#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <memory>

#include "MainWindow.h"
#include "Placement.h"

namespace sonarix::test {

/// What the tests of the main window look at: its controls, found by object
/// name once they are made, and the keys typed into them. The fixture that
/// derives from it sets form.
class MainWindowControls : public ::testing::Test {
 protected:
  /// The main window's object of that name; its controls are made first.
  template <class T>
  T* find(const char* name) const {
    form_->buildWidgets();
    T* found = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QComboBox* combo() const { return find<QComboBox>("searchBox"); }
  QLineEdit* edit() const { return combo()->lineEdit(); }
  QRadioButton* radio(const char* name) const { return find<QRadioButton>(name); }
  QPushButton* button(const char* name) const { return find<QPushButton>(name); }
  QProgressBar* progress() const { return find<QProgressBar>("progressBar"); }

  /// A click on "Поиск", which the query typed has enabled.
  void clickSearch() const {
    QPushButton* search = button("searchButton");
    EXPECT_TRUE(search->isEnabled());
    search->click();
  }
  QStringList items() const {
    QStringList items;
    for (int i = 0; i < combo()->count(); ++i) items.append(combo()->itemText(i));
    return items;
  }
  // Types text into the query box, key by key, as the window system delivers
  // keys: to the box, which hands them to its line edit (Qt Test's own helpers
  // know ASCII only).
  void type(const QString& text) const {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(combo(), &press);
      QApplication::sendEvent(combo(), &release);
    }
  }
  const char* focusName() const {
    return form_->focusWidget() ? form_->focusWidget()->metaObject()->className() : "no focus";
  }
  bool queryBoxHasFocus() const {
    return form_->focusWidget() == edit() || form_->focusWidget() == combo();
  }
  void showAndWait() const {
    form_->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
  }
  ScreenPoint expectedCorner() const {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                          {form_->frameGeometry().width(), form_->frameGeometry().height()});
  }

  MainWindow* form_ = nullptr;
};

/// A main window alone, as the application makes it.
class MainWindowFixture : public MainWindowControls {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    form_ = window_.get();
  }
  void TearDown() override {
    form_ = nullptr;
    window_.reset();
  }

 private:
  std::unique_ptr<MainWindow> window_;
};

}  // namespace sonarix::test
