#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "ErrorReport.h"
#include "ModalShowing.h"
#include "support/MessageBoxCatcher.h"

namespace sonarix {
namespace {

using test::MessageBoxCatcher;

TEST(ErrorReport, FullStopAfterACharacterAboveTheFullStop) {
  const struct {
    const char16_t* text;
    const char16_t* reported;
  } cases[] = {
      {u"Ошибка", u"Ошибка."},   // a letter
      {u"code 5", u"code 5."},   // a digit
      {u"Ошибка.", u"Ошибка."},  // the full stop itself
      {u"Ошибка!", u"Ошибка!"},  // 0x21
      {u"a,", u"a,"},            // 0x2C
      {u"a-", u"a-"},            // 0x2D, just below
      {u"a/", u"a/."},           // 0x2F, just above
      {u"a:", u"a:."},          {u"a?", u"a?."},  {u"a)", u"a)"},
      {u"a ", u"a "},           {u"a\n", u"a\n"}, {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorReportText(QString::fromUtf16(c.text)), QString::fromUtf16(c.reported))
        << QString::fromUtf16(c.text).toStdString();
}

TEST(ErrorReport, GuardReportsAnyEscapingErrorAndGoesOn) {
  MessageBoxCatcher catcher;
  bool after = false;
  runGuarded([] { throw std::runtime_error("Не удалось открыть файл"); });
  runGuarded([] { throw 42; });
  runGuarded([&after] { after = true; });

  ASSERT_EQ(catcher.boxes().size(), 2u);
  EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Не удалось открыть файл."));
  EXPECT_EQ(catcher.boxes()[1].text, QStringLiteral("Неизвестная ошибка."));
  for (const auto& box : catcher.boxes()) {
    EXPECT_EQ(box.title, QStringLiteral("Sonarix"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
  EXPECT_TRUE(after);
}

TEST(ErrorReport, SilentGuardDropsTheError) {
  MessageBoxCatcher catcher;
  EXPECT_FALSE(runSilently([] { throw std::runtime_error("dropped"); }));
  EXPECT_FALSE(runSilently([] { throw 1; }));
  EXPECT_TRUE(runSilently([] {}));
  EXPECT_TRUE(catcher.boxes().empty());
}

TEST(ErrorReport, ProgramMessageHasNoIconAndTakesTheTextAsItIs) {
  MessageBoxCatcher catcher;
  showMessage(QStringLiteral("Сервер не найден!"));
  showMessage(QStringLiteral("Без точки"));
  ASSERT_EQ(catcher.boxes().size(), 2u);
  EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Сервер не найден!"));
  EXPECT_EQ(catcher.boxes()[1].text, QStringLiteral("Без точки"));
  for (const auto& box : catcher.boxes()) {
    EXPECT_EQ(box.title, QStringLiteral("Sonarix"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

// A window of the program shown while a dialog opens modally, and the dialog.
class ModalShowingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(200, 100);
    edit_ = new QLineEdit(&window_);
    button_ = new QPushButton(QStringLiteral("Click"), &window_);
    button_->move(0, 40);
    QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  QWidget window_;
  QLineEdit* edit_ = nullptr;
  QPushButton* button_ = nullptr;
  int clicks_ = 0;
  QDialog dialog_;
};

TEST_F(ModalShowingTest, OtherWindowsRefuseInputWhileTheDialogIsOpen) {
  bool checked = false;
  QTimer::singleShot(0, &dialog_, [&] {
    EXPECT_TRUE(dialog_.isVisible());
    QTest::mouseClick(button_, Qt::LeftButton);
    QTest::keyClicks(edit_, QStringLiteral("abc"));
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(edit_->text(), QString());
    checked = true;
    dialog_.accept();
  });
  EXPECT_EQ(showModal(dialog_), QDialog::Accepted);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(dialog_.isVisible());

  // Afterwards the window takes input again.
  QTest::mouseClick(button_, Qt::LeftButton);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(ModalShowingTest, SecondShowingOfAnOpenDialogFailsAndLeavesItOpen) {
  bool refused = false;
  QTimer::singleShot(0, &dialog_, [&] {
    try {
      showModal(dialog_);
    } catch (const std::logic_error&) {
      refused = true;
    }
    EXPECT_TRUE(dialog_.isVisible());
    dialog_.reject();
  });
  EXPECT_EQ(showModal(dialog_), QDialog::Rejected);
  EXPECT_TRUE(refused);
}

// The program's end closes the boxes shown inside one another, the last one
// first, each rejected; none waits for an answer.
TEST_F(ModalShowingTest, ClosingTheModalDialogsEndsEveryShowingLastFirst) {
  QDialog inner;
  QStringList ended;
  QTimer::singleShot(0, &dialog_, [&] {
    QTimer::singleShot(0, &inner, [&] {
      EXPECT_TRUE(inner.isVisible());
      EXPECT_TRUE(dialog_.isVisible());
      closeModalDialogs();
    });
    EXPECT_EQ(showModal(inner), QDialog::Rejected);
    ended.append(QStringLiteral("inner"));
  });
  // Should a showing not end, this ends the test rather than waiting for ever.
  QTimer::singleShot(5000, &dialog_, [&] {
    ended.append(QStringLiteral("still open"));
    inner.reject();
    dialog_.reject();
  });
  EXPECT_EQ(showModal(dialog_), QDialog::Rejected);
  ended.append(QStringLiteral("outer"));
  EXPECT_EQ(ended, (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
  EXPECT_FALSE(inner.isVisible());
  EXPECT_FALSE(dialog_.isVisible());
  closeModalDialogs();  // with none shown, nothing happens
}

TEST_F(ModalShowingTest, MessageBoxFromAnOpenDialogIsNotBlockedByIt) {
  MessageBoxCatcher catcher;
  QTimer::singleShot(0, &dialog_, [&] {
    showMessage(QStringLiteral("Неправильный порт прокси-сервера!"));
    EXPECT_TRUE(dialog_.isVisible());
    dialog_.accept();
  });
  showModal(dialog_);
  ASSERT_EQ(catcher.boxes().size(), 1u);
}

}  // namespace
}  // namespace sonarix
