#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <ostream>
#include <set>

#include "Accessibility.h"
#include "Authors.h"
#include "ProgramFixture.h"
#include "SearchServer.h"
#include "support/QtPrinters.h"
#include "support/UrlCatcher.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MessageBoxCatcher;
using test::ProgramFixture;
using test::UrlCatcher;

QString host() {
  return QString::fromUtf8(kSearchServerHost.data(),
                           static_cast<qsizetype>(kSearchServerHost.size()));
}

// Roles a user operates: each must be named, and apart from its siblings.
const std::set<QAccessible::Role> kInteractive = {
    QAccessible::PushButton, QAccessible::RadioButton,  QAccessible::CheckBox,
    QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::ProgressBar,
    QAccessible::Link,       QAccessible::MenuItem};
// Roles whose names the tables below give besides: windows, groups, lists, texts.
const std::set<QAccessible::Role> kNamed = {QAccessible::Window,   QAccessible::Dialog,
                                            QAccessible::Grouping, QAccessible::PopupMenu,
                                            QAccessible::List,     QAccessible::StaticText};

/// One node of an accessible tree: the object (by name, or as the class under
/// its accessible parent when unnamed), its role, name and description.
struct Node {
  QString object;
  QAccessible::Role role;
  QString name;
  QString description;
  bool operator==(const Node&) const = default;
};

void PrintTo(const Node& n, std::ostream* os) {
  *os << '{' << n.object.toStdString() << ", role 0x" << std::hex << int(n.role) << std::dec
      << ", \"" << n.name.toStdString() << "\", \"" << n.description.toStdString() << "\"}";
}

/// Everything a walk of a tree from its root found.
struct Walk {
  QList<Node> nodes;        // the nodes of the tables' roles, in tree order
  QStringList problems;     // broken links, unnamed or alike controls
  QList<QObject*> objects;  // every object reached
  std::set<QAccessible::Role> roles;
};

QString labelOf(QAccessibleInterface* node, const QString& parentLabel) {
  const QObject* object = node->object();
  if (object == nullptr) return parentLabel + u".?"_s;
  if (!object->objectName().isEmpty()) return object->objectName();
  return parentLabel + u'.' + QString::fromLatin1(object->metaObject()->className());
}

void visit(QAccessibleInterface* node, const QString& label, Walk& walk) {
  walk.objects.append(node->object());
  walk.roles.insert(node->role());
  const QString name = node->text(QAccessible::Name);
  if (kInteractive.count(node->role()) || kNamed.count(node->role()))
    walk.nodes.append({label, node->role(), name, node->text(QAccessible::Description)});
  if (kInteractive.count(node->role()) && name.isEmpty())
    walk.problems.append(label + u": no name"_s);
  if (kInteractive.count(node->role()) && node->role() != QAccessible::ComboBox &&
      !node->text(QAccessible::Accelerator).isEmpty())
    walk.problems.append(label + u": an accelerator"_s);

  QStringList siblingNames;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child == nullptr) {
      walk.problems.append(label + u": child "_s + QString::number(i) + u" missing"_s);
      continue;
    }
    const QString childLabel = labelOf(child, label);
    if (child->parent() == nullptr || child->parent()->object() != node->object())
      walk.problems.append(childLabel + u": another parent"_s);
    if (node->indexOfChild(child) != i) walk.problems.append(childLabel + u": not at its index"_s);
    if (kInteractive.count(child->role())) {
      const QString childName = child->text(QAccessible::Name);
      if (siblingNames.contains(childName))
        walk.problems.append(childLabel + u": a sibling has its name"_s);
      siblingNames.append(childName);
    }
    visit(child, childLabel, walk);
  }
}

Walk walkFrom(QObject* root) {
  Walk walk;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root);
  if (node == nullptr) {
    walk.problems.append(u"no interface"_s);
    return walk;
  }
  visit(node, root->objectName(), walk);
  return walk;
}

constexpr auto kWindowRole = QAccessible::Window;
constexpr auto kDialogRole = QAccessible::Dialog;
constexpr auto kGroupRole = QAccessible::Grouping;
constexpr auto kTextRole = QAccessible::StaticText;
constexpr auto kEditRole = QAccessible::EditableText;
constexpr auto kButtonRole = QAccessible::PushButton;
constexpr auto kRadioRole = QAccessible::RadioButton;

const QString kQueryHelp =
    u"Название песни, фраза из песни или исполнитель. Enter — искать, Esc — очистить запрос и "
    u"список прошлых запросов"_s;

class Accessibility : public ProgramFixture {
 protected:
  // The main window's controls as its showing makes them.
  void SetUp() override {
    ProgramFixture::SetUp();
    form_->buildWidgets();
  }
  void activate(QWidget* window) const {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  template <class T>
  static T* in(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  static QString focused() {
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? u"no focus"_s : focus->objectName();
  }
};

TEST_F(Accessibility, EveryWindowNamesItsControls) {
  const struct {
    const char* window;
    QObject* root;
    QList<Node> expected;
  } windows[] = {
      {"main window",
       form_,
       {
           {u"mainWindow"_s, kWindowRole, u"Sonarix"_s, {}},
           {u"searchBox"_s, QAccessible::ComboBox, u"Запрос"_s, kQueryHelp},
           {u"searchBox.QComboBoxListView"_s, QAccessible::List, u"Прошлые запросы"_s, {}},
           {u"searchBox.QLineEdit"_s, kEditRole, u"Запрос"_s, kQueryHelp},
           {u"findForGroup"_s, kGroupRole, u"Поиск по"_s, {}},
           {u"byNameButton"_s, kRadioRole, u"Названию песни"_s, {}},
           {u"byWordsButton"_s, kRadioRole, u"Фразе из песни"_s, {}},
           {u"bySingerButton"_s, kRadioRole, u"По исполнителю"_s, {}},
           {u"findWhereGroup"_s, kGroupRole, u"Что искать"_s, {}},
           {u"inMp3Button"_s, kRadioRole, u"MP3"_s, {}},
           {u"inTextsButton"_s, kRadioRole, u"Текст"_s, {}},
           {u"inChordsButton"_s, kRadioRole, u"Аккорды"_s, {}},
           {u"resetButton"_s, kButtonRole, u"Сброс"_s,
            u"Очистить запрос и список прошлых запросов"_s},
           {u"searchButton"_s, kButtonRole, u"Искать"_s, u"Начать поиск"_s},
           {u"descriptionLabel"_s, kTextRole, u"Быстрый поиск музыки в сети Internet"_s, {}},
           {u"progressBar"_s, QAccessible::ProgressBar, u"Ход поиска"_s, {}},
       }},
      {"network options",
       options(),
       {
           {u"optionsDialog"_s, kDialogRole, u"Sonarix - Настройка сети"_s, {}},
           {u"settingsGroup"_s, kGroupRole, u"Настройки сети"_s, {}},
           {u"proxyCheckBox"_s, QAccessible::CheckBox, u"Использовать прокси-сервер"_s, {}},
           {u"proxyLabel"_s, kTextRole, u"Адрес:"_s, {}},
           {u"proxyEdit"_s, kEditRole, u"Адрес"_s, u"Адрес прокси-сервера"_s},
           {u"portLabel"_s, kTextRole, u"Порт:"_s, {}},
           {u"portEdit"_s, kEditRole, u"Порт"_s, u"Порт прокси-сервера, от 1 до 65535"_s},
           {u"serviceGroup"_s, kGroupRole, u"Сервер поиска"_s, {}},
           {u"addressLabel"_s, kTextRole, u"Адрес:"_s, {}},
           {u"addressEdit"_s, kEditRole, u"Адрес"_s,
            u"Адрес сервера поиска: имя или IP-адрес и, через двоеточие, порт"_s},
           {u"keyLabel"_s, kTextRole, u"Ключ:"_s, {}},
           {u"keyEdit"_s, kEditRole, u"Ключ"_s, u"Ключ доступа к серверу поиска"_s},
           {u"servicesLabel"_s, kTextRole, u"Найдены в сети:"_s, {}},
           {u"serviceList"_s, QAccessible::List, u"Найдены в сети"_s,
            u"Серверы поиска в домашней сети; выбранный ставит свой адрес"_s},
           {u"autostartCheckBox"_s, QAccessible::CheckBox, u"Запускать при входе в систему"_s, {}},
           {u"closeButton"_s, kButtonRole, u"Закрыть"_s, u"Применить настройки и закрыть окно"_s},
       }},
      {"about",
       about(),
       {
           {u"aboutDialog"_s, kDialogRole, u"Sonarix - О программе"_s, {}},
           {u"closeButton"_s, kButtonRole, u"Закрыть"_s, {}},
           {u"aboutGroup"_s, kGroupRole, u"О программе"_s, {}},
           {u"projectAuthorLabel"_s, kTextRole, QString::fromUtf8(ProjectAuthor), {}},
           {u"programAuthorLabel"_s, kTextRole, QString::fromUtf8(ProgramAuthor), {}},
           {u"projectAuthorCaption"_s, kTextRole, u"Автор проекта:"_s, {}},
           {u"programAuthorCaption"_s, kTextRole, u"Автор программы:"_s, {}},
           {u"siteCaption"_s, kTextRole, u"Официальный сайт:"_s, {}},
           {u"versionLabel"_s, kTextRole, u"Версия: 0.1"_s, {}},
           {u"siteLink"_s, QAccessible::Link, u"Официальный сайт"_s, u"http://"_s + host()},
           // The title once: its white shadow is decoration.
           {u"titleLabel"_s, kTextRole, u"Sonarix"_s, {}},
       }},
      {"tray menu",
       tray()->contextMenu(),
       {
           {u"trayMenu"_s, QAccessible::PopupMenu, u"Sonarix"_s, {}},
           {u"findAction"_s, QAccessible::MenuItem, u"Найти"_s, {}},
           {u"networkAction"_s, QAccessible::MenuItem, u"Настройка сети"_s, {}},
           {u"aboutAction"_s, QAccessible::MenuItem, u"О программе"_s, {}},
           {u"exitAction"_s, QAccessible::MenuItem, u"Выход"_s, {}},
       }},
  };
  for (const auto& w : windows) {
    const Walk walk = walkFrom(w.root);
    EXPECT_EQ(walk.nodes, w.expected) << w.window;
    EXPECT_TRUE(walk.problems.isEmpty())
        << w.window << ": " << walk.problems.join(u"; "_s).toStdString();
  }
}

TEST_F(Accessibility, DecorationIsLeftOutOfTheTree) {
  const struct {
    QWidget* window;
    std::vector<const char*> decorative;
  } windows[] = {
      {form_, {"frameImage1", "frameImage2", "frameImage3", "frameImage4", "idleImage"}},
      {about(), {"titleShadowLabel", "rule"}},
  };
  for (const auto& w : windows) {
    const Walk walk = walkFrom(w.window);
    for (const char* name : w.decorative) {
      auto* widget = in<QWidget>(w.window, name);
      EXPECT_TRUE(isDecorative(*widget)) << name;
      EXPECT_FALSE(walk.objects.contains(widget)) << name;
      // Nor is it any container's child.
      QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(widget->parentWidget());
      ASSERT_NE(parent, nullptr) << name;
      EXPECT_EQ(parent->indexOfChild(QAccessible::queryAccessibleInterface(widget)), -1) << name;
    }
    EXPECT_EQ(walk.roles.count(QAccessible::Graphic), 0u) << w.window->objectName().toStdString();
    EXPECT_EQ(walk.roles.count(QAccessible::Border), 0u) << w.window->objectName().toStdString();
  }
  // The pictures are still there to be taken.
  EXPECT_FALSE(in<QLabel>(form_, "frameImage1")->pixmap().isNull());
}

TEST_F(Accessibility, EditsAreLabelledByTheirCaptions) {
  const struct {
    QWidget* window;
    const char* label;
    const char* labelled;
  } pairs[] = {
      {options(), "proxyLabel", "proxyEdit"},
      {options(), "portLabel", "portEdit"},
      {about(), "siteCaption", "siteLink"},
  };
  for (const auto& p : pairs) {
    QAccessibleInterface* labelled =
        QAccessible::queryAccessibleInterface(in<QWidget>(p.window, p.labelled));
    ASSERT_NE(labelled, nullptr) << p.labelled;
    QList<QObject*> labels;
    for (const auto& relation : labelled->relations(QAccessible::Label))
      labels.append(relation.first->object());
    EXPECT_TRUE(labels.contains(in<QLabel>(p.window, p.label))) << p.labelled;
  }
}

TEST_F(Accessibility, TheQueryEditKeepsItsNameWhileTyping) {
  combo()->setEditText(u"Кино"_s);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), u"Запрос"_s);
  EXPECT_EQ(accessible->text(QAccessible::Value), u"Кино"_s);
}

// Tab runs as laid out: into each radio group at its checked button, over the
// disabled buttons, ending with the query box.
TEST_F(Accessibility, MainWindowWorksFromTheKeyboard) {
  MessageBoxCatcher catcher;
  form_->showSearch();
  activate(form_);
  ASSERT_TRUE(combo()->hasFocus());
  QTest::keyClicks(edit(), u"q"_s);
  const auto expectTabs = [](const QStringList& order, const char* when) {
    for (const QString& next : order) {
      press(Qt::Key_Tab);
      EXPECT_EQ(focused(), next) << when;
    }
  };
  expectTabs(
      {u"byNameButton"_s, u"inMp3Button"_s, u"resetButton"_s, u"searchButton"_s, u"searchBox"_s},
      "at first");

  // Down from the song name chooses the phrase: chords is forced and MP3 disabled,
  // and Tab reaches the category at chords.
  press(Qt::Key_Tab);
  press(Qt::Key_Down);
  EXPECT_TRUE(radio("byWordsButton")->isChecked());
  EXPECT_TRUE(radio("inChordsButton")->isChecked());
  EXPECT_FALSE(radio("inMp3Button")->isEnabled());
  expectTabs({u"inChordsButton"_s, u"resetButton"_s}, "after the phrase");

  // Back, and down to the singer: MP3 comes back and Up on chords chooses it.
  press(Qt::Key_Tab, Qt::ShiftModifier);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), u"byWordsButton"_s);
  press(Qt::Key_Down);
  EXPECT_TRUE(radio("bySingerButton")->isChecked());
  EXPECT_TRUE(radio("inMp3Button")->isEnabled());
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), u"inChordsButton"_s);
  press(Qt::Key_Up);
  EXPECT_TRUE(radio("inMp3Button")->isChecked());
  press(Qt::Key_Down);
  EXPECT_TRUE(radio("inChordsButton")->isChecked());

  // Enter on the focused "Искать" searches; the idle state after it has the song
  // name and MP3 checked, and Tab goes to them again.
  expectTabs({u"resetButton"_s, u"searchButton"_s}, "to the search button");
  press(Qt::Key_Return);
  EXPECT_TRUE(form_->isBusy());
  EXPECT_EQ(items(), QStringList{u"q"_s});
  http().abort();
  Q_EMIT http().errorOccurred();  // told as a failure
  ASSERT_FALSE(form_->isBusy());
  // The offscreen platform gives no window the activation back when the box
  // goes, as a window manager does.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo()->hasFocus(); }, 2000));
  expectTabs({u"byNameButton"_s, u"inMp3Button"_s, u"searchBox"_s}, "after the search");

  // "Сброс" by Space and by Enter empties the text and the list.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    combo()->addItem(u"old"_s);
    QTest::keyClicks(edit(), u"x"_s);
    expectTabs({u"byNameButton"_s, u"inMp3Button"_s, u"resetButton"_s}, "to reset");
    press(key);
    EXPECT_EQ(combo()->count(), 0) << key;
    EXPECT_EQ(combo()->currentText(), QString()) << key;
    EXPECT_TRUE(combo()->hasFocus()) << key;
  }
  EXPECT_EQ(catcher.boxes().size(), 1u) << "the search's failure only";
}

TEST_F(Accessibility, OptionsWorkFromTheKeyboard) {
  OptionsDialog* dialog = options();
  MessageBoxCatcher catcher;
  activate(dialog);
  EXPECT_EQ(focused(), u"proxyCheckBox"_s);
  press(Qt::Key_Space);
  EXPECT_TRUE(in<QCheckBox>(dialog, "proxyCheckBox")->isChecked());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"proxyEdit"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"proxy"_s);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"portEdit"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"3128"_s);
  // The search service's group follows; its list holds nothing to choose, so
  // it is passed over.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"addressEdit"_s);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"keyEdit"_s);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"autostartCheckBox"_s);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"closeButton"_s);
  press(Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(http().proxy(), u"proxy"_s);
  EXPECT_EQ(http().proxyPort(), 3128);

  // Space on the check box switches the proxy off again; Space on "Закрыть" closes.
  activate(dialog);
  for (int i = 0; i < 6; ++i) press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), u"proxyCheckBox"_s);
  press(Qt::Key_Space);
  EXPECT_FALSE(in<QLineEdit>(dialog, "proxyEdit")->isEnabled());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"addressEdit"_s) << "over the disabled edits";
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"closeButton"_s);
  press(Qt::Key_Space);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(http().proxy(), QString());
  EXPECT_TRUE(catcher.boxes().empty());
}

TEST_F(Accessibility, AboutSiteLinkWorksFromTheKeyboard) {
  AboutDialog* dialog = about();
  auto* link = in<QLabel>(dialog, "siteLink");
  UrlCatcher browser;
  activate(dialog);
  const QImage unfocused = link->grab().toImage();
  EXPECT_EQ(focused(), u"closeButton"_s) << "the button keeps the first focus";

  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), u"siteLink"_s);
  EXPECT_NE(link->grab().toImage(), unfocused) << "the focused link shows it";
  press(Qt::Key_Return);
  press(Qt::Key_Space);
  press(Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(browser.opened.size(), 3);
  for (const QUrl& url : browser.opened) EXPECT_EQ(url.toString(), u"http://"_s + host());
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays";

  // Assistive technology presses it through its action.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(link);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->actionInterface(), nullptr);
  EXPECT_TRUE(node->state().focusable);
  EXPECT_TRUE(node->state().focused);
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(browser.opened.size(), 4);

  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), u"closeButton"_s);
  EXPECT_EQ(link->grab().toImage(), unfocused) << "the link looks as before once left";
  // A click on the link leaves the focus on the button.
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(browser.opened.size(), 5);
  EXPECT_EQ(focused(), u"closeButton"_s);
  press(Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Accessibility, TrayMenuWorksFromTheKeyboard) {
  QMenu* menu = tray()->contextMenu();
  const auto open = [menu] {
    menu->popup(QPoint(100, 100));
    return QTest::qWaitForWindowExposed(menu);
  };
  const auto item = [menu](const char* name) {
    return menu->findChild<QAction*>(QString::fromLatin1(name));
  };

  // The arrows go over the separators; Esc closes the menu choosing nothing.
  ASSERT_TRUE(open());
  const struct {
    Qt::Key key;
    const char* active;
  } moves[] = {{Qt::Key_Down, "findAction"},  {Qt::Key_Down, "networkAction"},
               {Qt::Key_Down, "aboutAction"}, {Qt::Key_Down, "exitAction"},
               {Qt::Key_Down, "findAction"},  {Qt::Key_Up, "exitAction"},
               {Qt::Key_Up, "aboutAction"}};
  for (const auto& m : moves) {
    QTest::keyClick(menu, m.key);
    EXPECT_EQ(menu->activeAction(), item(m.active)) << m.active;
  }
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(form_->isVisible());

  // Enter chooses "Найти".
  ASSERT_TRUE(open());
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(form_->isVisible());

  // "О программе" opens the dialog modally.
  ASSERT_TRUE(open());
  for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
  bool aboutShown = false;
  QTimer::singleShot(0, about(), [&] {
    aboutShown = about()->isVisible();
    about()->close();
  });
  QTest::keyClick(menu, Qt::Key_Enter);
  EXPECT_TRUE(aboutShown);

  // Up from the top reaches "Выход".
  ASSERT_TRUE(open());
  QTest::keyClick(menu, Qt::Key_Up);
  ASSERT_EQ(menu->activeAction(), item("exitAction"));
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(exit().exitRequested());
}

}  // namespace
}  // namespace sonarix
