#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "search/HttpClient.h"
#include "settings/Options.h"
#include "shell/Main.h"
#include "shell/MainPeers.h"
#include "windows/About.h"
#include "windows/BrowserEngine.h"
#include "windows/Results.h"

namespace sonarix::test {

// A success hands the page to the results window, whose browser engine must be
// prepared before the QApplication exists, as main() does it.
inline const bool BrowserEnginePrepared = (PrepareBrowserEngine(), true);

/// The windows the main window works with, created after it as at start-up.
struct Peers final : MainPeers {
  std::unique_ptr<TFormResults> results;
  std::unique_ptr<TFormOptions> options;
  std::unique_ptr<TFormAbout> about;
  TFormResults& FormResults() override { return *results; }
  TFormOptions& FormOptions() override { return *options; }
  TFormAbout& FormAbout() override { return *about; }
};

/// A main window with its peers, its AppDir in a private directory.
class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Create(true);
  }

  void TearDown() override { Destroy(); }

  void Create(bool trayAvailable) {
    form = std::make_unique<TFormMain>(
        peers, MainEnvironment{trayAvailable, dir.path(), dir.filePath(QStringLiteral("cache"))});
    peers.results = std::make_unique<TFormResults>();
    peers.options = std::make_unique<TFormOptions>(form->NMHTTPMain(), form->LoadedProxySettings());
    peers.about = std::make_unique<TFormAbout>();
  }

  void Destroy() {
    peers.about.reset();
    peers.options.reset();
    peers.results.reset();
    form.reset();
  }

  template <class T>
  T* Find(const char* name) const {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QComboBox* Combo() const { return Find<QComboBox>("ComboBoxSearch"); }
  QLineEdit* Edit() const { return Combo()->lineEdit(); }
  QRadioButton* Radio(const char* name) const { return Find<QRadioButton>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QProgressBar* Progress() const { return Find<QProgressBar>("ProgressBarSearch"); }
  QSystemTrayIcon* Tray() const { return Find<QSystemTrayIcon>("LMDTrayIconMain"); }
  QTimer* Timer() const { return Find<QTimer>("TimerIcon"); }

  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < Combo()->count(); ++i) items.append(Combo()->itemText(i));
    return items;
  }
  QString ResultPath() const { return form->AppDir() + QStringLiteral("temp.html"); }
  void WriteResultFile(const QByteArray& bytes) const {
    QFile file(ResultPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir dir;
  Peers peers;
  std::unique_ptr<TFormMain> form;
};

}  // namespace sonarix::test
