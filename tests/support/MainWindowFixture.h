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
  T* Find(const char* name) const {
    form->buildWidgets();
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QComboBox* Combo() const { return Find<QComboBox>("searchBox"); }
  QLineEdit* Edit() const { return Combo()->lineEdit(); }
  QRadioButton* Radio(const char* name) const { return Find<QRadioButton>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QProgressBar* Progress() const { return Find<QProgressBar>("progressBar"); }

  /// A click on "Поиск", which the query typed has enabled.
  void ClickSearch() const {
    QPushButton* button = Button("searchButton");
    EXPECT_TRUE(button->isEnabled());
    button->click();
  }
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < Combo()->count(); ++i) items.append(Combo()->itemText(i));
    return items;
  }
  // Types text into the query box, key by key, as the window system delivers
  // keys: to the box, which hands them to its line edit (Qt Test's own helpers
  // know ASCII only).
  void Type(const QString& text) const {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Combo(), &press);
      QApplication::sendEvent(Combo(), &release);
    }
  }
  const char* FocusName() const {
    return form->focusWidget() ? form->focusWidget()->metaObject()->className() : "no focus";
  }
  bool QueryBoxHasFocus() const {
    return form->focusWidget() == Edit() || form->focusWidget() == Combo();
  }
  void ShowAndWait() const {
    form->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  ScreenPoint ExpectedCorner() const {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    return cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                          {form->frameGeometry().width(), form->frameGeometry().height()});
  }

  MainWindow* form = nullptr;
};

/// A main window alone, as the application makes it.
class MainWindowFixture : public MainWindowControls {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    form = window_.get();
  }
  void TearDown() override {
    form = nullptr;
    window_.reset();
  }

 private:
  std::unique_ptr<MainWindow> window_;
};

}  // namespace sonarix::test
