#include "ExitSteps.h"

#include <QByteArray>
#include <QScopedValueRollback>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <optional>

#include "ErrorReport.h"
#include "MainWindow.h"
#include "ModalShowing.h"
#include "SearchController.h"
#include "SettingsKeeper.h"

namespace sonarix {

namespace {

const QString kQuitWithoutSavingQuestion =
    QStringLiteral("Не удалось сохранить настройки. Выйти без сохранения?");

}  // namespace

ExitSteps::ExitSteps(MainWindow& window, SettingsKeeper& settings, SearchController& search,
                     QObject* parent)
    : QObject(parent), window_(window), settings_(settings), search_(search) {}

void ExitSteps::exitProgram() {
  runGuarded([this] {
    takeSteps();
    if (exitRequested_) finish();
  });
}

void ExitSteps::endProgram() {
  runGuarded([this] {
    if (!exitRequested_) {
      try {
        settings_.save();
      } catch (...) {
        // No one may be there to answer a question: the journal is told.
        const QByteArray line =
            (QStringLiteral("Sonarix: the settings were not saved to ") + settings_.location() +
             QStringLiteral(": ") + errorText(std::current_exception()) + u'\n')
                .toLocal8Bit();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
      }
      finishSteps();
    }
    finish();
  });
}

void ExitSteps::takeSteps() {
  // A "Выход" chosen again from the tray while the first one asks goes no further.
  if (askingToQuit_) return;
  std::optional<QString> failure;
  try {
    settings_.save();
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (failure) {
    // A save that keeps failing (a folder in the file's place, a file or folder
    // the user may not write) would otherwise keep the program from ending.
    const QScopedValueRollback asking(askingToQuit_, true);
    showErrorReport(*failure);
    // The session's end or SIGTERM may have ended the program meanwhile.
    if (exitRequested_ || !askQuestion(kQuitWithoutSavingQuestion)) return;
  }
  if (!exitRequested_) finishSteps();
}

void ExitSteps::finishSteps() {
  // A search still running is abandoned: nothing of it reaches the user after
  // the exit (no message, no result file).
  search_.abandon();
  search_.removeResultFile();
  exitRequested_ = true;
}

void ExitSteps::finish() {
  // Each box runs an event loop of its own, inside the one that was running
  // when it came up: the application's, or none yet while the program starts.
  // Ending the application's loop alone leaves a box shown before it up, its
  // loop waiting for an answer; closed, each box returns to what showed it.
  closeModalDialogs();
  window_.closeForGood();
  Q_EMIT finished();
}

}  // namespace sonarix
