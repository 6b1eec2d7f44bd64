/*
 * Drives a separate browser process that shows the results page. Commands go out as encoded
 * messages, and the reports that come back update three flags: visible, audible and downloading.
 * These flags and the main window's visibility decide whether the process counts as idle.
 * Navigating and showing start the process first if it is not running, while hiding only sends its
 * command.
 */
#include "ResultsWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "ErrorReport.h"
#include "HelperProgram.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(resultsLog, "sonarix.results")

const QString kBrowserProgramName = QStringLiteral("sonarix-browser");

}  // namespace

ResultsWindow::ResultsWindow(QString browserProgram, QObject* parent)
    : QObject(parent),
      process_(std::move(browserProgram), resultsLog(),
               QByteArray::fromStdString(encodeHelperMessage({std::string(browser_command::Quit), {}}))) {
  connect(&process_, &HelperProcess::readable, this, &ResultsWindow::readReports);
  connect(&process_, &HelperProcess::ended, this, &ResultsWindow::processEnded);
}

ResultsWindow::~ResultsWindow() { stop(); }

QString ResultsWindow::browserProgramPath() { return helperProgramPath(kBrowserProgramName); }

// The file is checked before start, so a missing page launches nothing. The path is sent absolute,
// so it does not depend on the browser process's working directory.
void ResultsWindow::navigate(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    throw std::runtime_error(
        QStringLiteral("Не удалось открыть страницу результатов: %1").arg(path).toStdString());
  }
  start();
  qCDebug(resultsLog, "navigate %s", qUtf8Printable(file.absoluteFilePath()));
  send(browser_command::Navigate, file.absoluteFilePath());
}

void ResultsWindow::show() {
  start();
  // The browser shows a hidden window only: a visible one is left as it is.
  send(browser_command::Show);
  // Set at once rather than on the Shown report, so the process does not count as idle in between.
  // After hide the flag waits for the Hidden report.
  visible_ = true;
  updateIdleEnd();
}

void ResultsWindow::hide() { send(browser_command::Hide); }

void ResultsWindow::prepare() {
  runSilently([this] { start(); });
}

void ResultsWindow::followMainWindow(QWidget& mainWindow) {
  // Read here because a window already shown sends no Show event to the filter installed next.
  mainVisible_ = mainWindow.isVisible();
  mainWindow.installEventFilter(this);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only the main window is watched; minimising it is no hide.
  if (event->type() == QEvent::Show && !event->spontaneous()) {
    mainVisible_ = true;
    prepare();
    updateIdleEnd();
  } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
    mainVisible_ = static_cast<QWidget*>(watched)->isVisible();
    updateIdleEnd();
  }
  return QObject::eventFilter(watched, event);
}

void ResultsWindow::start() {
  switch (process_.start()) {
    case HelperProcess::Start::Running:
      return;
    case HelperProcess::Start::Missing:
      throw std::runtime_error(
          QStringLiteral("Не найдена программа просмотра результатов %1: переустановите программу")
              .arg(process_.program().isEmpty() ? kBrowserProgramName : process_.program())
              .toStdString());
    case HelperProcess::Start::Started:
      break;
  }
  // A fresh reader keeps a message cut off in the previous process from being joined to the new
  // one's first bytes.
  reader_ = HelperMessageReader();
  visible_ = audible_ = downloading_ = false;
  updateIdleEnd();
}

void ResultsWindow::send(std::string_view verb, const QString& argument) {
  process_.write(encodeHelperMessage({std::string(verb), argument.toStdString()}));
}

void ResultsWindow::readReports() {
  if (!process_.isRunning()) return;
  const QByteArray bytes = process_.readAll();
  for (const HelperMessage& report : reader_.append(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
    carry(report);
  // Checked after the loop, so reports already decoded are still carried out.
  if (reader_.isBroken()) {
    qCWarning(resultsLog, "the browser process broke the protocol: ended");
    process_.kill();
  }
}

// For Audible and Downloading only "1" sets the flag; any other argument clears it. An unknown
// verb changes no flag but is still emitted, after the flags are updated.
void ResultsWindow::carry(const HelperMessage& report) {
  if (report.verb == browser_report::Shown) {
    visible_ = true;
  } else if (report.verb == browser_report::Hidden) {
    visible_ = false;
  } else if (report.verb == browser_report::Audible) {
    audible_ = report.argument == "1";
  } else if (report.verb == browser_report::Downloading) {
    downloading_ = report.argument == "1";
  } else if (report.verb == browser_report::Failed) {
    const QString reason = QString::fromStdString(report.argument);
    runGuarded([&reason] {
      throw std::runtime_error(
          QStringLiteral("Не удалось открыть страницу результатов: %1").arg(reason).toStdString());
    });
  }
  updateIdleEnd();
  Q_EMIT reported(report);
}

// Listeners hear browserEnded before the error is raised, and only a process that never started
// raises one.
void ResultsWindow::processEnded(const HelperEnd& end) {
  if (!end.asked) qCWarning(resultsLog, "the browser process ended by itself (exit code %d)", end.exitCode);
  visible_ = audible_ = downloading_ = false;
  updateIdleEnd();
  Q_EMIT browserEnded();
  if (end.started) return;
  runGuarded([&end] {
    throw std::runtime_error(
        QStringLiteral("Не удалось запустить программу просмотра результатов: %1").arg(end.why).toStdString());
  });
}

// With both windows hidden and a download running, the first argument is false; once Downloading
// arrives with "0" and no sound plays, it becomes true.
void ResultsWindow::updateIdleEnd() {
  process_.updateIdleEnd(!visible_ && !audible_ && !downloading_ && !mainVisible_, idleEndMs_);
}

void ResultsWindow::stop() {
  process_.stop();
  // Cleared here directly, without relying on processEnded.
  visible_ = audible_ = downloading_ = false;
}

}  // namespace sonarix
