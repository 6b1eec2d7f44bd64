#pragma once

#include <QObject>

#include <memory>

namespace sonarix {

/// Turns SIGTERM into a signal delivered by the event loop (a handler writing
/// to a socket pair that a notifier reads), so that a request to end the
/// program runs the exit steps. One instance at a time; on systems without
/// POSIX signals it never fires.
class TerminationSignal final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignal(QObject* parent = nullptr);
  ~TerminationSignal() override;

 Q_SIGNALS:
  /// SIGTERM arrived (once per burst of signals).
  void received();

 private:
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace sonarix
