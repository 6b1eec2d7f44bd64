#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "BrowserWindow.h"

namespace sonarix::test {

/// Waits this long for a page to load or a script to answer.
inline constexpr int kLoadTimeoutMs = 20000;

/// A results window over a folder of pages of the test's own, for the tests that drive one.
class BrowserWindowTest : public ::testing::Test {
 protected:
  explicit BrowserWindowTest(qint64 pageMemoryCap = BrowserWindow::kPageMemoryCap)
      : window_(dir_.filePath(QStringLiteral("partial")), pageMemoryCap) {}

  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override { window_.hide(); }

  /// Writes a page (or any file) into the folder, in place of what was there.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }

  /// Navigates and waits for the outcome; returns whether the page loaded.
  bool navigateAndWait(const QString& path) {
    QSignalSpy navigated(&window_, &BrowserWindow::navigated);
    QSignalSpy failed(&window_, &BrowserWindow::navigationFailed);
    window_.navigate(path);
    return QTest::qWaitFor([&] { return !navigated.isEmpty() || !failed.isEmpty(); },
                           kLoadTimeoutMs) &&
           !navigated.isEmpty();
  }

  /// Runs script in the page and returns its answer; nothing when none came in time. A
  /// page process that ends or stalls answers late or never: the answer is kept where a
  /// late one still finds it after this call returned.
  std::optional<QVariant> runScript(const QString& script) {
    struct Answer {
      QVariant value;
      bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    window_.page().runJavaScript(script, [answer](const QVariant& value) {
      answer->value = value;
      answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, kLoadTimeoutMs)) return std::nullopt;
    return answer->value;
  }

  QTemporaryDir dir_;
  BrowserWindow window_;
};

}  // namespace sonarix::test
