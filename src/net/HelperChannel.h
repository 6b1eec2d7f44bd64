#pragma once

#include <QObject>

#include <memory>
#include <string_view>

#include "HelperMessage.h"

class QSocketNotifier;

namespace sonarix {

/// Serves as a helper process's end of its pipe to the tray program (the browser
/// process's, the fetch process's): commands come in on one file descriptor,
/// reports go out on another, in the helper processes' framing
/// (HelperMessage.h).
class HelperChannel final : public QObject {
  Q_OBJECT

 public:
  /// Reads the commands from in and writes the reports to out, which stay open and owned
  /// by the caller; reader tells how the commands are read (which of them carry payloads).
  HelperChannel(int in, int out, HelperMessageReader reader = HelperMessageReader(),
                QObject* parent = nullptr);
  ~HelperChannel() override;

  /// Writes one report; a tray program that has gone is noticed on the input side.
  void send(std::string_view verb, std::string_view argument = {});
  /// Writes one report whose argument is bytes of any kind (encodePayloadMessage()).
  void sendPayload(std::string_view verb, std::string_view bytes);

  /// Refuses the tray program, which sent a command that cannot be carried out and so
  /// does not speak the protocol: no more commands are read, and closed is emitted.
  void refuse();

 Q_SIGNALS:
  /// A command arrived.
  void received(const sonarix::HelperMessage& command);
  /// The tray program closed its end, or broke the protocol: no more commands come.
  void closed();

 private:
  void readAvailable();
  void close();

  const int in_;
  const int out_;
  std::unique_ptr<QSocketNotifier> notifier_;
  HelperMessageReader reader_;
  bool closed_ = false;
};

}  // namespace sonarix
