#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "AboutDialog.h"
#include "Authors.h"
#include "DialogFixture.h"
#include "LayoutFaults.h"
#include "Placement.h"
#include "SearchServer.h"
#include "support/QtPrinters.h"
#include "support/UrlCatcher.h"

namespace sonarix {
namespace {

using namespace Qt::StringLiterals;
using test::UrlCatcher;

class AboutTest : public test::DialogFixture<AboutDialog> {
 protected:
  void SetUp() override { dialog_ = std::make_unique<AboutDialog>(); }
  QLabel* link() const { return find<QLabel>("siteLink"); }
};

QString host() {
  return QString::fromUtf8(kSearchServerHost.data(),
                           static_cast<qsizetype>(kSearchServerHost.size()));
}

TEST_F(AboutTest, Layout) {
  EXPECT_EQ(dialog_->objectName(), u"aboutDialog"_s);
  EXPECT_EQ(dialog_->windowTitle(), u"Sonarix"_s);
  EXPECT_EQ(dialog_->size(), QSize(275, 220));
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
  EXPECT_FALSE(dialog_->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog_->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dialog_->windowFlags() & Qt::WindowCloseButtonHint);

  EXPECT_EQ(close()->text(), u"Закрыть"_s);
  EXPECT_FALSE(close()->autoDefault());
  auto* group = find<QGroupBox>("aboutGroup");
  EXPECT_EQ(group->title(), u"  О программе  "_s);

  const struct {
    const char* name;
    QString text;
  } centred[] = {
      {"titleShadowLabel", u"Sonarix"_s},
      {"titleLabel", u"Sonarix"_s},
      {"versionLabel", u"Версия: 0.1"_s},
  };
  for (const auto& f : centred) {
    auto* label = find<QLabel>(f.name);
    EXPECT_EQ(label->text(), f.text) << f.name;
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << f.name;
    EXPECT_EQ(label->parentWidget(), group) << f.name;
  }

  // Sized to their text once shown (text is measured then, not at start): the
  // values start at 125, their captions end at 115, each on its value's line.
  show();
  const struct {
    const char* name;
    int edge;
    bool left;
    const char* captionOf;
    QString text;
  } sized[] = {
      {"projectAuthorLabel", 125, true, nullptr, QString::fromUtf8(ProjectAuthor)},
      {"programAuthorLabel", 125, true, nullptr, QString::fromUtf8(ProgramAuthor)},
      {"siteLink", 125, true, nullptr, host()},
      {"projectAuthorCaption", 115, false, "projectAuthorLabel", u"Автор проекта:"_s},
      {"programAuthorCaption", 115, false, "programAuthorLabel", u"Автор программы:"_s},
      {"siteCaption", 115, false, "siteLink", u"Официальный сайт:"_s},
  };
  for (const auto& s : sized) {
    auto* label = find<QLabel>(s.name);
    EXPECT_EQ(label->text(), s.text) << s.name;
    EXPECT_FALSE(label->text().isEmpty()) << s.name;
    EXPECT_EQ(label->width(), label->sizeHint().width()) << s.name;
    EXPECT_EQ(s.left ? label->x() : label->x() + label->width(), s.edge) << s.name;
    if (s.captionOf != nullptr) {
      EXPECT_EQ(label->y(), find<QLabel>(s.captionOf)->y()) << s.name;
    }
  }
  // The shadow lies under the title by design; nothing else overlaps or leaves the window.
  EXPECT_EQ(test::layoutFaults(*dialog_, {{u"titleShadowLabel"_s, u"titleLabel"_s}}),
            std::vector<std::string>{});
  EXPECT_TRUE(find<QLabel>("projectAuthorLabel")->font().bold());
  EXPECT_TRUE(find<QLabel>("programAuthorLabel")->font().bold());
  EXPECT_FALSE(find<QLabel>("projectAuthorCaption")->font().bold());
  EXPECT_EQ(find<QLabel>("versionLabel")->palette().color(QPalette::WindowText), QColor(Qt::gray));

  // The title: white behind, navy in front, one pixel up and left of it.
  auto* back = find<QLabel>("titleShadowLabel");
  auto* top = find<QLabel>("titleLabel");
  EXPECT_EQ(back->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(top->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  for (QLabel* title : {back, top}) {
    EXPECT_EQ(title->font().families().value(0), u"Impact"_s);
    EXPECT_EQ(title->font().pixelSize(), 29);
    EXPECT_FALSE(title->autoFillBackground()) << "transparent";
  }
  const QObjectList children = group->children();
  EXPECT_LT(children.indexOf(back), children.indexOf(top)) << "the front title is painted last";

  auto* bevel = find<QFrame>("rule");
  EXPECT_EQ(bevel->frameShape(), QFrame::HLine);
  EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
}

TEST_F(AboutTest, SiteLinkOpensTheSiteAndTheDialogStays) {
  UrlCatcher browser;
  show();
  EXPECT_EQ(link()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(link()->font().bold());
  EXPECT_TRUE(link()->font().underline());
  EXPECT_EQ(link()->palette().color(QPalette::WindowText), QColor(Qt::blue));

  QTest::mouseClick(link(), Qt::LeftButton);

  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened.front().toString(), u"http://"_s + host());
  EXPECT_TRUE(dialog_->isVisible());
  QTest::mouseClick(find<QLabel>("siteCaption"), Qt::LeftButton);
  QTest::mouseClick(link(), Qt::RightButton);
  EXPECT_EQ(browser.opened.size(), 1) << "only a left click on the address opens it";
}

TEST_F(AboutTest, FocusIsOnTheButtonAndEscDoesNotClose) {
  show();
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  EXPECT_EQ(QApplication::focusWidget(), close());
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QTest::keyClick(close(), Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isVisible());
  QTest::keyClick(close(), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible()) << "Enter presses the focused button";
  show();
  QTest::keyClick(close(), Qt::Key_Space);
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(AboutTest, ShownModallyAtTheBottomRightEveryTime) {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  for (int showing = 0; showing < 2; ++showing) {
    QPoint position;
    bool wasModal = false;
    QTimer::singleShot(0, dialog_.get(), [&] {
      wasModal = QApplication::activeModalWidget() == dialog_.get();
      position = dialog_->frameGeometry().topLeft();
      dialog_->move(5, 5);  // the user drags it away
      QTest::mouseClick(close(), Qt::LeftButton);
    });
    dialog_->exec();
    const QSize outer = dialog_->frameGeometry().size();
    const ScreenPoint corner =
        cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                       {outer.width(), outer.height()});
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(position, QPoint(corner.left, corner.top)) << "showing " << showing;
    EXPECT_FALSE(dialog_->isVisible());
  }
}

}  // namespace
}  // namespace sonarix
