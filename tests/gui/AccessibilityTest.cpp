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

#include "MainWindowFixture.h"
#include "MessageBoxCatcher.h"
#include "UrlCatcher.h"
#include "search/SearchServer.h"
#include "support/QtPrinters.h"
#include "windows/Accessibility.h"
#include "windows/Authors.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::MainWindowFixture;
using test::MessageBoxCatcher;
using test::UrlCatcher;

QString Host() {
  return QString::fromUtf8(SearchServerHost.data(),
                           static_cast<qsizetype>(SearchServerHost.size()));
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

class Accessibility : public MainWindowFixture {
 protected:
  void Activate(QWidget* window) const {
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
       form.get(),
       {
           {u"TFormMain"_s, WindowRole, u"Sonarix"_s, {}},
           {u"ComboBoxSearch"_s, QAccessible::ComboBox, u"Запрос"_s, QueryHelp},
           {u"ComboBoxSearch.QComboBoxListView"_s, QAccessible::List, u"Прошлые запросы"_s, {}},
           {u"ComboBoxSearch.QLineEdit"_s, EditRole, u"Запрос"_s, QueryHelp},
           {u"GroupBoxFindFor"_s, GroupRole, u"Поиск по"_s, {}},
           {u"RadioButtonForName"_s, RadioRole, u"Названию песни"_s, {}},
           {u"RadioButtonForWords"_s, RadioRole, u"Фразе из песни"_s, {}},
           {u"RadioButtonForSinger"_s, RadioRole, u"По исполнителю"_s, {}},
           {u"GroupBoxFindWhere"_s, GroupRole, u"Что искать"_s, {}},
           {u"RadioButtonWhereMP3"_s, RadioRole, u"MP3"_s, {}},
           {u"RadioButtonWhereText"_s, RadioRole, u"Текст"_s, {}},
           {u"RadioButtonWhereAccords"_s, RadioRole, u"Аккорды"_s, {}},
           {u"ButtonReset"_s, ButtonRole, u"Сброс"_s,
            u"Очистить запрос и список прошлых запросов"_s},
           {u"ButtonSearch"_s, ButtonRole, u"Искать"_s, u"Начать поиск"_s},
           {u"LabelDescription"_s, TextRole, u"Быстрый поиск музыки в сети Internet"_s, {}},
           {u"ProgressBarSearch"_s, QAccessible::ProgressBar, u"Ход поиска"_s, {}},
       }},
      {"network options",
       peers.options.get(),
       {
           {u"FormOptions"_s, DialogRole, u"Sonarix - Настройка сети"_s, {}},
           {u"GroupBoxSettings"_s, GroupRole, u"Настройки сети"_s, {}},
           {u"CheckBoxEnProxy"_s, QAccessible::CheckBox, u"Использовать прокси-сервер"_s, {}},
           {u"Label1"_s, TextRole, u"Адрес:"_s, {}},
           {u"EditProxy"_s, EditRole, u"Адрес"_s, u"Адрес прокси-сервера"_s},
           {u"Label2"_s, TextRole, u"Порт:"_s, {}},
           {u"EditPort"_s, EditRole, u"Порт"_s, u"Порт прокси-сервера, от 1 до 65535"_s},
           {u"ButtonOk"_s, ButtonRole, u"Закрыть"_s, u"Применить настройки и закрыть окно"_s},
       }},
      {"about",
       peers.about.get(),
       {
           {u"FormAbout"_s, DialogRole, u"Sonarix - О программе"_s, {}},
           {u"ButtonOk"_s, ButtonRole, u"Закрыть"_s, {}},
           {u"GroupBoxAbout"_s, GroupRole, u"О программе"_s, {}},
           {u"Label1"_s, TextRole, QString::fromUtf8(ProjectAuthor), {}},
           {u"Label2"_s, TextRole, QString::fromUtf8(ProgramAuthor), {}},
           {u"Label3"_s, TextRole, u"Автор проекта:"_s, {}},
           {u"Label4"_s, TextRole, u"Автор программы:"_s, {}},
           {u"Label5"_s, TextRole, u"Официальный сайт:"_s, {}},
           {u"Label6"_s, TextRole, u"Версия: 0.1"_s, {}},
           {u"LabelURL"_s, QAccessible::Link, u"Официальный сайт"_s, u"http://"_s + Host()},
           // The title once: its white shadow is decoration.
           {u"LabelTitleTop"_s, TextRole, u"Sonarix"_s, {}},
       }},
      {"results",
       peers.results.get(),
       {{QString(), WindowRole, u"Sonarix - Результаты поиска"_s, {}}}},
      {"tray menu",
       Tray()->contextMenu(),
       {
           {u"PopupMenuTray"_s, QAccessible::PopupMenu, u"Sonarix"_s, {}},
           {u"MFind"_s, QAccessible::MenuItem, u"Найти"_s, {}},
           {u"MNetwork"_s, QAccessible::MenuItem, u"Настройка сети"_s, {}},
           {u"MAbout"_s, QAccessible::MenuItem, u"О программе"_s, {}},
           {u"MExit"_s, QAccessible::MenuItem, u"Выход"_s, {}},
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
      {form.get(), {"Image1", "Image2", "Image3", "Image4", "ImageMain"}},
      {peers.about.get(), {"LabelTitleBack", "Bevel1"}},
  };
  for (const auto& w : windows) {
    const Walk walk = WalkFrom(w.window);
    for (const char* name : w.decorative) {
      auto* widget = In<QWidget>(w.window, name);
      EXPECT_TRUE(IsDecorative(*widget)) << name;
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
  EXPECT_FALSE(In<QLabel>(form.get(), "Image1")->pixmap().isNull());
}

TEST_F(Accessibility, EditsAreLabelledByTheirCaptions) {
  const struct {
    QWidget* window;
    const char* label;
    const char* labelled;
  } pairs[] = {
      {peers.options.get(), "Label1", "EditProxy"},
      {peers.options.get(), "Label2", "EditPort"},
      {peers.about.get(), "Label5", "LabelURL"},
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

TEST_F(Accessibility, TheBrowserViewIsNamedOnceCreated) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(peers.results.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->childCount(), 0) << "no browser before the first page";
  const QString page = dir.filePath(u"temp.html"_s);
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body>page</body></html>");
  file.close();
  peers.results->Navigate(page);
  EXPECT_EQ(window->text(QAccessible::Name), u"Sonarix - Результаты поиска"_s);
  ASSERT_EQ(window->childCount(), 1);
  QAccessibleInterface* view = window->child(0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->object()->objectName(), u"WebBrowserResults"_s);
  EXPECT_EQ(view->text(QAccessible::Name), u"Результаты поиска"_s);
}

// Tab runs as laid out: into each radio group at its checked button, over the
// disabled buttons, ending with the query box.
TEST_F(Accessibility, MainWindowWorksFromTheKeyboard) {
  MessageBoxCatcher catcher;
  form->MFindClick();
  Activate(form.get());
  ASSERT_TRUE(Combo()->hasFocus());
  QTest::keyClicks(Edit(), u"q"_s);
  const auto expectTabs = [](const QStringList& order, const char* when) {
    for (const QString& next : order) {
      Press(Qt::Key_Tab);
      EXPECT_EQ(Focused(), next) << when;
    }
  };
  expectTabs({u"RadioButtonForName"_s, u"RadioButtonWhereMP3"_s, u"ButtonReset"_s,
              u"ButtonSearch"_s, u"ComboBoxSearch"_s},
             "at first");

  // Down from the song name chooses the phrase: chords is forced and MP3 disabled,
  // and Tab reaches the category at chords.
  Press(Qt::Key_Tab);
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("RadioButtonForWords")->isChecked());
  EXPECT_TRUE(Radio("RadioButtonWhereAccords")->isChecked());
  EXPECT_FALSE(Radio("RadioButtonWhereMP3")->isEnabled());
  expectTabs({u"RadioButtonWhereAccords"_s, u"ButtonReset"_s}, "after the phrase");

  // Back, and down to the singer: MP3 comes back and Up on chords chooses it.
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(Focused(), u"RadioButtonForWords"_s);
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("RadioButtonForSinger")->isChecked());
  EXPECT_TRUE(Radio("RadioButtonWhereMP3")->isEnabled());
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), u"RadioButtonWhereAccords"_s);
  Press(Qt::Key_Up);
  EXPECT_TRUE(Radio("RadioButtonWhereMP3")->isChecked());
  Press(Qt::Key_Down);
  EXPECT_TRUE(Radio("RadioButtonWhereAccords")->isChecked());

  // Enter on the focused "Искать" searches; the idle state after it has the song
  // name and MP3 checked, and Tab goes to them again.
  expectTabs({u"ButtonReset"_s, u"ButtonSearch"_s}, "to the search button");
  Press(Qt::Key_Return);
  EXPECT_TRUE(form->IsBusy());
  EXPECT_EQ(Items(), QStringList{u"q"_s});
  form->NMHTTPMain().Abort();
  Q_EMIT form->NMHTTPMain().OnError();
  ASSERT_FALSE(form->IsBusy());
  ASSERT_TRUE(Combo()->hasFocus());
  expectTabs({u"RadioButtonForName"_s, u"RadioButtonWhereMP3"_s, u"ComboBoxSearch"_s},
             "after the search");

  // "Сброс" by Space and by Enter empties the text and the list.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    Combo()->addItem(u"old"_s);
    QTest::keyClicks(Edit(), u"x"_s);
    expectTabs({u"RadioButtonForName"_s, u"RadioButtonWhereMP3"_s, u"ButtonReset"_s}, "to reset");
    Press(key);
    EXPECT_EQ(Combo()->count(), 0) << key;
    EXPECT_EQ(Combo()->currentText(), QString()) << key;
    EXPECT_TRUE(Combo()->hasFocus()) << key;
  }
  EXPECT_TRUE(catcher.Boxes().empty());
}

TEST_F(Accessibility, OptionsWorkFromTheKeyboard) {
  TFormOptions* options = peers.options.get();
  MessageBoxCatcher catcher;
  Activate(options);
  EXPECT_EQ(Focused(), u"CheckBoxEnProxy"_s);
  Press(Qt::Key_Space);
  EXPECT_TRUE(In<QCheckBox>(options, "CheckBoxEnProxy")->isChecked());
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"EditProxy"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"proxy"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"EditPort"_s);
  QTest::keyClicks(QApplication::focusWidget(), u"3128"_s);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"ButtonOk"_s);
  Press(Qt::Key_Return);
  EXPECT_FALSE(options->isVisible());
  EXPECT_EQ(form->NMHTTPMain().Proxy(), u"proxy"_s);
  EXPECT_EQ(form->NMHTTPMain().ProxyPort(), 3128);

  // Space on the check box switches the proxy off again; Space on "Закрыть" closes.
  Activate(options);
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(Focused(), u"CheckBoxEnProxy"_s);
  Press(Qt::Key_Space);
  EXPECT_FALSE(In<QLineEdit>(options, "EditProxy")->isEnabled());
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), u"ButtonOk"_s) << "over the disabled edits";
  Press(Qt::Key_Space);
  EXPECT_FALSE(options->isVisible());
  EXPECT_EQ(form->NMHTTPMain().Proxy(), QString());
  EXPECT_TRUE(catcher.Boxes().empty());
}

TEST_F(Accessibility, AboutSiteLinkWorksFromTheKeyboard) {
  TFormAbout* about = peers.about.get();
  auto* link = In<QLabel>(about, "LabelURL");
  UrlCatcher browser;
  Activate(about);
  const QImage unfocused = link->grab().toImage();
  EXPECT_EQ(Focused(), u"ButtonOk"_s) << "the button keeps the first focus";

  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), u"LabelURL"_s);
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
  EXPECT_EQ(Focused(), u"ButtonOk"_s);
  EXPECT_EQ(link->grab().toImage(), unfocused) << "the link looks as before once left";
  // A click on the link leaves the focus on the button.
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(browser.opened.size(), 5);
  EXPECT_EQ(Focused(), u"ButtonOk"_s);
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
  } moves[] = {{Qt::Key_Down, "MFind"}, {Qt::Key_Down, "MNetwork"}, {Qt::Key_Down, "MAbout"},
               {Qt::Key_Down, "MExit"}, {Qt::Key_Down, "MFind"},    {Qt::Key_Up, "MExit"},
               {Qt::Key_Up, "MAbout"}};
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
  QTimer::singleShot(0, peers.about.get(), [&] {
    aboutShown = peers.about->isVisible();
    peers.about->close();
  });
  QTest::keyClick(menu, Qt::Key_Enter);
  EXPECT_TRUE(aboutShown);

  // Up from the top reaches "Выход".
  ASSERT_TRUE(open());
  QTest::keyClick(menu, Qt::Key_Up);
  ASSERT_EQ(menu->activeAction(), item("MExit"));
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(form->ExitRequested());
}

}  // namespace
}  // namespace sonarix
