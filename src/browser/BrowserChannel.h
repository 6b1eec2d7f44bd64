#pragma once

#include <QObject>
#include <memory>
#include <string_view>

#include "BrowserProtocol.h"

class QSocketNotifier;

namespace sonarix {

/// The browser process's end of its pipe to the tray program: commands come in on
/// one file descriptor, reports go out on another (see BrowserProtocol.h).
class BrowserChannel final : public QObject {
  Q_OBJECT

 public:
  /// in and out stay open and owned by the caller.
  BrowserChannel(int in, int out, QObject* parent = nullptr);
  ~BrowserChannel() override;

  /// Writes one report; a tray program that has gone is noticed on the input side.
  void send(std::string_view verb, std::string_view argument = {});

 Q_SIGNALS:
  /// A command arrived.
  void received(const sonarix::HelperMessage& command);
  /// The tray program closed its end, or broke the protocol: no more commands come.
  void closed();

 private:
  void readAvailable();

  int in_;
  int out_;
  std::unique_ptr<QSocketNotifier> notifier_;
  HelperMessageReader reader_;
  bool closed_ = false;
};

}  // namespace sonarix
