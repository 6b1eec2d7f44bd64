// Qt's own texts are Russian once the program has installed Qt's translations,
// whatever the locale (the tests run with LANG=C): the query box's context
// menu, the standard buttons, the file dialog; the texts the program gives its
// own message boxes stay as they are.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <memory>

#include "ErrorReport.h"
#include "QtTranslations.h"
#include "support/MainWindowFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;

// The texts of the query box's context menu, without accelerators and shortcuts.
QStringList contextMenuTexts(QLineEdit& edit) {
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    texts.append(action->text().section(u'\t', 0, 0).remove(u'&'));
  }
  return texts;
}

// The main window alone: a dialog made would install the translations.
class QtTranslations : public test::MainWindowFixture {};

TEST_F(QtTranslations, QtsOwnTextsAreRussianAndTheProgramsOwnStay) {
  const QStringList english{u"Undo"_s,  u"Redo"_s,   u"Cut"_s,       u"Copy"_s,
                            u"Paste"_s, u"Delete"_s, u"Select All"_s};
  QLineEdit plain;
  ASSERT_FALSE(form_->hasWidgets());
  ASSERT_EQ(contextMenuTexts(plain), english)
      << "Qt's English texts until the first window is made";

  // Making the main window's controls installs them first.
  const QStringList russian{u"Отменить действие"_s, u"Повторить действие"_s, u"Вырезать"_s,
                            u"Копировать"_s,        u"Вставить"_s,           u"Удалить"_s,
                            u"Выделить всё"_s};
  EXPECT_EQ(contextMenuTexts(*edit()), russian);
  installQtTranslations();
  installQtTranslations();  // once is enough; a second call changes nothing
  EXPECT_EQ(contextMenuTexts(plain), russian);

  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Close |
                           QDialogButtonBox::Save | QDialogButtonBox::Open);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), u"Закрыть"_s);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), u"Сохранить"_s);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), u"Открыть"_s);

  // Qt's own file dialog, as the results window's downloads ask where to save.
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  QStringList fileTexts;
  for (const QLabel* label : files.findChildren<QLabel*>()) fileTexts.append(label->text());
  for (const QPushButton* button : files.findChildren<QPushButton*>())
    fileTexts.append(button->text());
  EXPECT_TRUE(fileTexts.contains(u"&Имя файла:"_s)) << fileTexts.join(u" | "_s).toStdString();
  EXPECT_TRUE(fileTexts.contains(u"&Сохранить"_s)) << fileTexts.join(u" | "_s).toStdString();
  EXPECT_TRUE(fileTexts.contains(u"Отмена"_s)) << fileTexts.join(u" | "_s).toStdString();

  MessageBoxCatcher catcher(QMessageBox::No);
  showMessage(u"Сервер не найден!"_s);
  showErrorReport(u"Failed to set data for 'History'"_s);
  EXPECT_FALSE(askQuestion(u"Выйти?"_s));
  ASSERT_EQ(catcher.boxes().size(), 3u);
  EXPECT_EQ(catcher.boxes()[0].buttonTexts, QStringList{u"OK"_s});
  EXPECT_EQ(catcher.boxes()[1].buttonTexts, QStringList{u"OK"_s});
  QStringList question = catcher.boxes()[2].buttonTexts;
  question.sort();
  EXPECT_EQ(question, (QStringList{u"Да"_s, u"Нет"_s}));
}

}  // namespace
}  // namespace sonarix
