#pragma once

#include <memory>
#include <optional>

#include "shell/MainEnvironment.h"
#include "shell/MainPeers.h"

namespace sonarix {

class TFormMain;
class TerminationSignal;

/// The program: sets the application's names, creates the four windows hidden
/// in the order FormMain, FormResults, FormOptions, FormAbout and owns them
/// until the end. The event loop ends when the main window's close is allowed;
/// the session's end and SIGTERM take the exit steps of "Выход".
class Application final : public MainPeers {
 public:
  /// environment: this process's unless given (tests give their own).
  explicit Application(std::optional<MainEnvironment> environment = std::nullopt);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  TFormMain& FormMain();
  TFormResults& FormResults() override;
  TFormOptions& FormOptions() override;
  TFormAbout& FormAbout() override;

 private:
  std::unique_ptr<TFormMain> formMain_;
  std::unique_ptr<TFormResults> formResults_;
  std::unique_ptr<TFormOptions> formOptions_;
  std::unique_ptr<TFormAbout> formAbout_;
  std::unique_ptr<TerminationSignal> termination_;
};

}  // namespace sonarix
