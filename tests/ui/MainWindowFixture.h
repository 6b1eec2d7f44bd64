#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "AboutDialog.h"
#include "HttpClient.h"
#include "MainPeers.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "BrowserClient.h"

namespace sonarix::test {

/// The windows the main window works with, created after it as at start-up.
struct Peers final : MainPeers {
  std::unique_ptr<BrowserClient> results;
  std::unique_ptr<OptionsDialog> options;
  std::unique_ptr<AboutDialog> about;
  BrowserClient& browserClient() override { return *results; }
  OptionsDialog& optionsDialog() override { return *options; }
  AboutDialog& aboutDialog() override { return *about; }
  ProxySettings proxySettings() override { return options->currentSettings(); }
};

/// A main window with its peers, its appDir in a private directory.
class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Create(true);
  }

  void TearDown() override { Destroy(); }

  void Create(bool trayAvailable) {
    form = std::make_unique<MainWindow>(
        peers, MainEnvironment{trayAvailable, dir.path() + u'/', QStringLiteral(SONARIX_TEST_FETCH_PROGRAM)});
    // The results window is the real browser process, built beside the program.
    peers.results = std::make_unique<BrowserClient>(QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM));
    peers.options = std::make_unique<OptionsDialog>(form->httpClient(), form->loadedProxySettings());
    peers.about = std::make_unique<AboutDialog>();
  }

  void Destroy() {
    peers.about.reset();
    peers.options.reset();
    peers.results.reset();
    form.reset();
  }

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
  QSystemTrayIcon* Tray() const { return Find<QSystemTrayIcon>("trayIcon"); }
  QTimer* Timer() const { return Find<QTimer>("animationTimer"); }

  /// A click on "Поиск", which the query typed has enabled.
  void ClickSearch() const {
    QPushButton* button = Button("searchButton");
    EXPECT_TRUE(button->isEnabled());
    button->click();
  }
  /// The tray menu's item of that object name, chosen.
  void Choose(const char* item) const {
    QAction* action = Tray()->contextMenu()->findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
  /// One tick of the busy animation's timer.
  void Tick() const { QMetaObject::invokeMethod(Timer(), "timeout", Qt::DirectConnection); }

  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < Combo()->count(); ++i) items.append(Combo()->itemText(i));
    return items;
  }
  QString ResultPath() const { return form->appDir() + QStringLiteral("temp.html"); }
  void writeResultFile(const QByteArray& bytes) const {
    QFile file(ResultPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir dir;
  Peers peers;
  std::unique_ptr<MainWindow> form;
};

}  // namespace sonarix::test
