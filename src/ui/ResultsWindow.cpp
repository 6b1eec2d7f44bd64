#include "ResultsWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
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
    : QObject(parent), browserProgram_(std::move(browserProgram)) {
  idleEnd_.setSingleShot(true);
  idleEnd_.setInterval(kIdleEndMs);
  connect(&idleEnd_, &QTimer::timeout, this, &ResultsWindow::endQuietly);
  killAfterQuit_.setSingleShot(true);
  killAfterQuit_.setInterval(kQuitWaitMs);
  connect(&killAfterQuit_, &QTimer::timeout, this, [this] {
    if (process_ != nullptr) process_->kill();
  });
}

ResultsWindow::~ResultsWindow() { stop(); }

QString ResultsWindow::browserProgramPath() { return helperProgramPath(kBrowserProgramName); }

qint64 ResultsWindow::processId() const { return process_ != nullptr ? process_->processId() : 0; }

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
  visible_ = true;
  updateIdleEnd();
}

void ResultsWindow::hide() { send(browser_command::Hide); }

void ResultsWindow::prepare() {
  runSilently([this] { start(); });
}

void ResultsWindow::followMainWindow(QWidget& mainWindow) {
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
  if (process_ != nullptr && !quitting_) return;
  if (process_ != nullptr) {
    // Asked to end and not gone yet: it is not waited for, a new one starts.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(kQuitWaitMs);
    process_.reset();
  }
  if (browserProgram_.isEmpty() || !QFileInfo(browserProgram_).isExecutable()) {
    throw std::runtime_error(
        QStringLiteral("Не найдена программа просмотра результатов %1: переустановите программу")
            .arg(browserProgram_.isEmpty() ? kBrowserProgramName : browserProgram_)
            .toStdString());
  }
  quitting_ = false;
  reader_ = BrowserMessageReader();
  visible_ = audible_ = downloading_ = false;
  process_ = std::make_unique<QProcess>();
  // The browser's log goes where the program's goes; its output is the reports.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(process_.get(), &QProcess::readyReadStandardOutput, this, &ResultsWindow::readReports);
  connect(process_.get(), &QProcess::finished, this, &ResultsWindow::processEnded);
  connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    const QString reason = process_->errorString();
    processEnded();
    runGuarded([&reason] {
      throw std::runtime_error(
          QStringLiteral("Не удалось запустить программу просмотра результатов: %1").arg(reason).toStdString());
    });
  });
  process_->start(browserProgram_, {});
  qCDebug(resultsLog, "browser process started");
  updateIdleEnd();
}

void ResultsWindow::send(std::string_view verb, const QString& argument) {
  if (process_ == nullptr) return;
  const std::string line = encodeBrowserMessage({std::string(verb), argument.toStdString()});
  process_->write(line.data(), qint64(line.size()));
}

void ResultsWindow::readReports() {
  if (process_ == nullptr) return;
  const QByteArray bytes = process_->readAllStandardOutput();
  for (const BrowserMessage& report : reader_.append(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
    carry(report);
  if (reader_.isBroken() && process_ != nullptr) {
    qCWarning(resultsLog, "the browser process broke the protocol: ended");
    process_->kill();
  }
}

void ResultsWindow::carry(const BrowserMessage& report) {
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

void ResultsWindow::processEnded() {
  if (process_ == nullptr) return;
  if (!quitting_) {
    qCWarning(resultsLog, "the browser process ended by itself (exit code %d)", process_->exitCode());
  }
  // Deleted later: this may run inside one of the process object's own signals.
  process_.release()->deleteLater();
  killAfterQuit_.stop();
  quitting_ = false;
  visible_ = audible_ = downloading_ = false;
  updateIdleEnd();
  Q_EMIT browserEnded();
}

void ResultsWindow::updateIdleEnd() {
  const bool needless = process_ != nullptr && !quitting_ && !visible_ && !audible_ && !downloading_ && !mainVisible_;
  if (!needless) {
    idleEnd_.stop();
  } else if (!idleEnd_.isActive()) {
    idleEnd_.start();
  }
}

void ResultsWindow::endQuietly() {
  if (process_ == nullptr || quitting_) return;
  qCDebug(resultsLog, "browser process not needed: asked to end");
  quitting_ = true;
  send(browser_command::Quit);
  process_->closeWriteChannel();
  killAfterQuit_.start();
}

void ResultsWindow::stop() {
  idleEnd_.stop();
  killAfterQuit_.stop();
  if (process_ == nullptr) return;
  quitting_ = true;
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    send(browser_command::Quit);
    process_->closeWriteChannel();
    if (!process_->waitForFinished(kQuitWaitMs)) {
      process_->kill();
      process_->waitForFinished(kQuitWaitMs);
    }
  }
  process_.reset();
  quitting_ = false;
  visible_ = audible_ = downloading_ = false;
}

}  // namespace sonarix
