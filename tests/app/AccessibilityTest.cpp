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
using test::ProgramFixture;
using test::MessageBoxCatcher;
using test::UrlCatcher;

QString Host() {
  return QString::fromUtf8(kSearchServerHost.data(),
                           static_cast<qsizetype>(kSearchServerHost.size()));
}

// Roles a user operates: each must be named, and apart from its siblings.
const std::set<QAccessible::Role> Interactive = {
    QAccessible::PushButton, QAccessible::RadioButton,  QAccessible::CheckBox,
    QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::ProgressBar,
    QAccessible::Link,       QAccessible::MenuItem};
// Roles whose names the tables below give besides: windows, groups, lists, texts.
const std::set<QAccessible::Role> Named = {QAccessible::Window,   QAccessible::Dialog,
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

QString Label(QAccessibleInterface* node, const QString& parentLabel) {
  const QObject* object = node->object();
  if (object == nullptr) return parentLabel + u".?"_s;
  if (!object->objectName().isEmpty()) return object->objectName();
  return parentLabel + u'.' + QString::fromLatin1(object->metaObject()->className());
}

void Visit(QAccessibleInterface* node, const QString& label, Walk& walk) {
  walk.objects.append(node->object());
  walk.roles.insert(node->role());
  const QString name = node->text(QAccessible::Name);
  if (Interactive.count(node->role()) || Named.count(node->role()))
    walk.nodes.append({label, node->role(), name, node->text(QAccessible::Description)});
  if (Interactive.count(node->role()) && name.isEmpty())
    walk.problems.append(label + u": no name"_s);
  if (Interactive.count(node->role()) && node->role() != QAccessible::ComboBox &&
      !node->text(QAccessible::Accelerator).isEmpty())
    walk.problems.append(label + u": an accelerator"_s);

  QStringList siblingNames;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child == nullptr) {
      walk.problems.append(label + u": child "_s + QString::number(i) + u" missing"_s);
      continue;
    }
    const QString childLabel = Label(child, label);
    if (child->parent() == nullptr || child->parent()->object() != node->object())
      walk.problems.append(childLabel + u": another parent"_s);
    if (node->indexOfChild(child) != i) walk.problems.append(childLabel + u": not at its index"_s);
    if (Interactive.count(child->role())) {
      const QString childName = child->text(QAccessible::Name);
      if (siblingNames.contains(childName))
        walk.problems.append(childLabel + u": a sibling has its name"_s);
      siblingNames.append(childName);
    }
    Visit(child, childLabel, walk);
  }
}

Walk WalkFrom(QObject* root) {
  Walk walk;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root);
  if (node == nullptr) {
    walk.problems.append(u"no interface"_s);
    return walk;
  }
  Visit(node, root->objectName(), walk);
  return walk;
}

constexpr auto WindowRole = QAccessible::Window;
constexpr auto DialogRole = QAccessible::Dialog;
constexpr auto GroupRole = QAccessible::Grouping;
constexpr auto TextRole = QAccessible::StaticText;
constexpr auto EditRole = QAccessible::EditableText;
constexpr auto ButtonRole = QAccessible::PushButton;
constexpr auto RadioRole = QAccessible::RadioButton;

const QString QueryHelp =
    u"Название песни, фраза из песни или исполнитель. Enter — искать, Esc — очистить запрос и "
    u"список прошлых запросов"_s;

class Accessibility : public ProgramFixture {
 protected:
  // The main window's controls as its showing makes them.
  void SetUp() override {
    ProgramFixture::SetUp();
    form->buildWidgets();
  }
  void activate(QWidget* window) const {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  template <class T>
  static T* In(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  static QString Focused() {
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
       form,
       {
           {u"mainWindow"_s, WindowRole, u"Sonarix"_s, {}},
           {u"searchBox"_s, QAccessible::ComboBox, u"Запрос"_s, QueryHelp},
           {u"searchBox.QComboBoxListView"_s, QAccessible::List, u"Прошлые запросы"_s, {}},
           {u"searchBox.QLineEdit"_s, EditRole, u"Запрос"_s, QueryHelp},
           {u"findForGroup"_s, GroupRole, u"Поиск по"_s, {}},
           {u"byNameButton"_s, RadioRole, u"Названию песни"_s, {}},
           {u"byWordsButton"_s, RadioRole, u"Фразе из песни"_s, {}},
           {u"bySingerButton"_s, RadioRole, u"По исполнителю"_s, {}},
           {u"findWhereGroup"_s, GroupRole, u"Что искать"_s, {}},
           {u"inMp3Button"_s, RadioRole, u"MP3"_s, {}},
           {u"inTextsButton"_s, RadioRole, u"Текст"_s, {}},
           {u"inChordsButton"_s, RadioRole, u"Аккорды"_s, {}},
           {u"resetButton"_s, ButtonRole, u"Сброс"_s,
            u"Очистить запрос и список прошлых запросов"_s},
           {u"searchButton"_s, ButtonRole, u"Искать"_s, u"Начать поиск"_s},
           {u"descriptionLabel"_s, TextRole, u"Быстрый поиск музыки в сети Internet"_s, {}},
           {u"progressBar"_s, QAccessible::ProgressBar, u"Ход поиска"_s, {}},
       }},
      {"network options",
       Options(),
       {
           {u"optionsDialog"_s, DialogRole, u"Sonarix - Настройка сети"_s, {}},
           {u"settingsGroup"_s, GroupRole, u"Настройки сети"_s, {}},
           {u"proxyCheckBox"_s, QAccessible::CheckBox, u"Использовать прокси-сервер"_s, {}},
           {u"proxyLabel"_s, TextRole, u"Адрес:"_s, {}},
           {u"proxyEdit"_s, EditRole, u"Адрес"_s, u"Адрес прокси-сервера"_s},
           {u"portLabel"_s, TextRole, u"Порт:"_s, {}},
           {u"portEdit"_s, EditRole, u"Порт"_s, u"Порт прокси-сервера, от 1 до 65535"_s},
           {u"serviceGroup"_s, GroupRole, u"Сервер поиска"_s, {}},
           {u"addressLabel"_s, TextRole, u"Адрес:"_s, {}},
           {u"addressEdit"_s, EditRole, u"Адрес"_s,
            u"Адрес сервера поиска: имя или IP-адрес и, через двоеточие, порт"_s},
           {u"keyLabel"_s, TextRole, u"Ключ:"_s, {}},
           {u"keyEdit"_s, EditRole, u"Ключ"_s, u"Ключ доступа к серверу поиска"_s},
           {u"servicesLabel"_s, TextRole, u"Найдены в сети:"_s, {}},
           {u"serviceList"_s, QAccessible::List, u"Найдены в сети"_s,
            u"Серверы поиска в домашней сети; выбранный ставит свой адрес"_s},
           {u"autostartCheckBox"_s, QAccessible::CheckBox, u"Запускать при входе в систему"_s, {}},
           {u"closeButton"_s, ButtonRole, u"Закрыть"_s, u"Применить настройки и закрыть окно"_s},
       }},
      {"about",
       About(),
       {
           {u"aboutDialog"_s, DialogRole, u"Sonarix - О программе"_s, {}},
           {u"closeButton"_s, ButtonRole, u"Закрыть"_s, {}},
           {u"aboutGroup"_s, GroupRole, u"О программе"_s, {}},
           {u"projectAuthorLabel"_s, TextRole, QString::fromUtf8(ProjectAuthor), {}},
           {u"programAuthorLabel"_s, TextRole, QString::fromUtf8(ProgramAuthor), {}},
           {u"projectAuthorCaption"_s, TextRole, u"Автор проекта:"_s, {}},
           {u"programAuthorCaption"_s, TextRole, u"Автор программы:"_s, {}},
           {u"siteCaption"_s, TextRole, u"Официальный сайт:"_s, {}},
           {u"versionLabel"_s, TextRole, u"Версия: 0.1"_s, {}},
           {u"siteLink"_s, QAccessible::Link, u"Официальный сайт"_s, u"http://"_s + Host()},
           // The title once: its white shadow is decoration.
           {u"titleLabel"_s, TextRole, u"Sonarix"_s, {}},
       }},
      {"tray menu",
       Tray()->contextMenu(),
       {
           {u"trayMenu"_s, QAccessible::PopupMenu, u"Sonarix"_s, {}},
           {u"findAction"_s, QAccessible::MenuItem, u"Найти"_s, {}},
           {u"networkAction"_s, QAccessible::MenuItem, u"Настройка сети"_s, {}},
           {u"aboutAction"_s, QAccessible::MenuItem, u"О программе"_s, {}},
           {u"exitAction"_s, QAccessible::MenuItem, u"Выход"_s, {}},
       }},
  };
  for (const auto& w : windows) {
    const Walk walk = WalkFrom(w.root);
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
      {form, {"frameImage1", "frameImage2", "frameImage3", "frameImage4", "idleImage"}},
      {About(), {"titleShadowLabel", "rule"}},
  };
  for (const auto& w : windows) {
    const Walk walk = WalkFrom(w.window);
    for (const char* name : w.decorative) {
      auto* widget = In<QWidget>(w.window, name);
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
  EXPECT_FALSE(In<QLabel>(form, "frameImage1")->pixmap().isNull());
}

TEST_F(Accessibility, EditsAreLabelledByTheirCaptions) {
  const struct {
    QWidget* window;
    const char* label;
    const char* labelled;
  } pairs[] = {
      {Options(), "proxyLabel", "proxyEdit"},
      {Options(), "portLabel", "portEdit"},
      {About(), "siteCaption", "siteLink"},
  };
  for (const auto& p : pairs) {
    QAccessibleInterface* labelled =
        QAccessible::queryAccessibleInterface(In<QWidget>(p.window, p.labelled));
    ASSERT_NE(labelled, nullptr) << p.labelled;
    QList<QObject*> labels;
    for (const auto& relation : labelled->relations(QAccessible::Label))
      labels.append(relation.first->object());
    EXPECT_TRUE(labels.contains(In<QLabel>(p.window, p.label))) << p.labelled;
  }
}

TEST_F(Accessibility, TheQueryEditKeepsItsNameWhileTyping) {
  Combo()->setEditText(u"Кино"_s);
  QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(Edit());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(QAccessible::Name), u"Запрос"_s);
  EXPECT_EQ(edit->text(QAccessible::Value), u"Кино"_s);
}

// Tab runs as laid out: into each radio group at its checked button, over the
// disabled buttons, ending with the query box.
TEST_F(Accessibility, MainWindowWorksFromTheKeyboard) {
  MessageBoxCatcher catcher;
  form->showSearch();
  activate(form);
  ASSERT_TRUE(Combo()->hasFocus());
  QTest::keyClicks(Edit(), u"q"_s);
  const auto expectTabs = [](const QStringList& order, const char* when) {
    for (const QString& next : order) {
      Press(Qt::Key_Tab);
      EXPECT_EQ(Focused(), next) << when;
    }
  };
  expectTabs({u"byNameButton"_s, u"inMp3Button"_s, u"resetButton"_s,
              u"searchButton"_s, u"searchBox"_s},
             "at first");

  // Down from the song name chooses the phrase: chords is forced and MP3 disabled,
  // and Tab reaches the category at chords.
  Press(Qt::Key_Tab);
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("byWordsButton")->isChecked());
  EXPECT_TRUE(Radio("inChordsButton")->isChecked());
  EXPECT_FALSE(Radio("inMp3Button")->isEnabled());
  expectTabs({u"inChordsButton"_s, u"resetButton"_s}, "after the phrase");

  // Back, and down to the singer: MP3 comes back and Up on chords chooses it.
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(Focused(), u"byWordsButton"_s);
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("bySingerButton")->isChecked());
  EXPECT_TRUE(Radio("inMp3Button")->isEnabled());
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), u"inChordsButton"_s);
  Press(Qt::Key_Up);
  EXPECT_TRUE(Radio("inMp3Button")->isChecked());
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("inChordsButton")->isChecked());

  // Enter on the focused "Искать" searches; the idle state after it has the song
  // name and MP3 checked, and Tab goes to them again.
  expectTabs({u"resetButton"_s, u"searchButton"_s}, "to the search button");
  Press(Qt::Key_Return);
  EXPECT_TRUE(form->isBusy());
  EXPECT_EQ(Items(), QStringList{u"q"_s});
  Http().abort();
  Q_EMIT Http().errorOccurred();  // told as a failure
  ASSERT_FALSE(form->isBusy());
  // The offscreen platform gives no window the activation back when the box
  // goes, as a window manager does.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Combo()->hasFocus(); }, 2000));
  expectTabs({u"byNameButton"_s, u"inMp3Button"_s, u"searchBox"_s},
             "after the search");

  // "Сброс" by Space and by Enter empties the text and the list.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    Combo()->addItem(u"old"_s);
    QTest::keyClicks(Edit(), u"x"_s);
    expectTabs({u"byNameButton"_s, u"inMp3Button"_s, u"resetButton"_s}, "to reset");
    Press(key);
    EXPECT_EQ(Combo()->count(), 0) << key;
    EXPECT_EQ(Combo()->currentText(), QString()) << key;
    EXPECT_TRUE(Combo()->hasFocus()) << key;
  }
  EXPECT_EQ(catcher.Boxes().size(), 1u) << "the search's failure only";
}

TEST_F(Accessibility, OptionsWorkFromTheKeyboard) {
  OptionsDialog* options = Options();
  MessageBoxCatcher catcher;
  activate(options);
  EXPECT_EQ(Focused(), u"proxyCheckBox"_s);
  Press(Qt::Key_Space);
  EXPECT_TRUE(In<QCheckBox>(options, "proxyCheckBox")->isChecked());
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"proxyEdit"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"proxy"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"portEdit"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"3128"_s);
  // The search service's group follows; its list holds nothing to choose, so
  // it is passed over.
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"addressEdit"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"keyEdit"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"autostartCheckBox"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"closeButton"_s);
  Press(Qt::Key_Return);
  EXPECT_FALSE(options->isVisible());
  EXPECT_EQ(Http().proxy(), u"proxy"_s);
  EXPECT_EQ(Http().proxyPort(), 3128);

  // Space on the check box switches the proxy off again; Space on "Закрыть" closes.
  activate(options);
  for (int i = 0; i < 6; ++i) Press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(Focused(), u"proxyCheckBox"_s);
  Press(Qt::Key_Space);
  EXPECT_FALSE(In<QLineEdit>(options, "proxyEdit")->isEnabled());
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"addressEdit"_s) << "over the disabled edits";
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"closeButton"_s);
  Press(Qt::Key_Space);
  EXPECT_FALSE(options->isVisible());
  EXPECT_EQ(Http().proxy(), QString());
  EXPECT_TRUE(catcher.Boxes().empty());
}

TEST_F(Accessibility, AboutSiteLinkWorksFromTheKeyboard) {
  AboutDialog* about = About();
  auto* link = In<QLabel>(about, "siteLink");
  UrlCatcher browser;
  activate(about);
  const QImage unfocused = link->grab().toImage();
  EXPECT_EQ(Focused(), u"closeButton"_s) << "the button keeps the first focus";

  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), u"siteLink"_s);
  EXPECT_NE(link->grab().toImage(), unfocused) << "the focused link shows it";
  Press(Qt::Key_Return);
  Press(Qt::Key_Space);
  Press(Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(browser.opened.size(), 3);
  for (const QUrl& url : browser.opened) EXPECT_EQ(url.toString(), u"http://"_s + Host());
  EXPECT_TRUE(about->isVisible()) << "the dialog stays";

  // Assistive technology presses it through its action.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(link);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->actionInterface(), nullptr);
  EXPECT_TRUE(node->state().focusable);
  EXPECT_TRUE(node->state().focused);
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(browser.opened.size(), 4);

  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"closeButton"_s);
  EXPECT_EQ(link->grab().toImage(), unfocused) << "the link looks as before once left";
  // A click on the link leaves the focus on the button.
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(browser.opened.size(), 5);
  EXPECT_EQ(Focused(), u"closeButton"_s);
  Press(Qt::Key_Return);
  EXPECT_FALSE(about->isVisible());
}

TEST_F(Accessibility, TrayMenuWorksFromTheKeyboard) {
  QMenu* menu = Tray()->contextMenu();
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
  } moves[] = {{Qt::Key_Down, "findAction"}, {Qt::Key_Down, "networkAction"}, {Qt::Key_Down, "aboutAction"},
               {Qt::Key_Down, "exitAction"}, {Qt::Key_Down, "findAction"},    {Qt::Key_Up, "exitAction"},
               {Qt::Key_Up, "aboutAction"}};
  for (const auto& m : moves) {
    QTest::keyClick(menu, m.key);
    EXPECT_EQ(menu->activeAction(), item(m.active)) << m.active;
  }
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(form->isVisible());

  // Enter chooses "Найти".
  ASSERT_TRUE(open());
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(form->isVisible());

  // "О программе" opens the dialog modally.
  ASSERT_TRUE(open());
  for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
  bool aboutShown = false;
  QTimer::singleShot(0, About(), [&] {
    aboutShown = About()->isVisible();
    About()->close();
  });
  QTest::keyClick(menu, Qt::Key_Enter);
  EXPECT_TRUE(aboutShown);

  // Up from the top reaches "Выход".
  ASSERT_TRUE(open());
  QTest::keyClick(menu, Qt::Key_Up);
  ASSERT_EQ(menu->activeAction(), item("exitAction"));
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(Exit().exitRequested());
}

}  // namespace
}  // namespace sonarix
