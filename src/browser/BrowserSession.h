#pragma once

#include <QByteArray>
#include <QObject>

#include "BrowserProtocol.h"

namespace sonarix {

class HelperChannel;
class BrowserWindow;

/// Does the browser process's work: carries out the tray program's commands on the
/// window, and reports the window's and the page's changes back.
class BrowserSession final : public QObject {
  Q_OBJECT

 public:
  BrowserSession(HelperChannel& channel, BrowserWindow& window, QObject* parent = nullptr);

 Q_SIGNALS:
  /// The tray program asked the process to end, or has gone.
  void quitRequested();

 private:
  void carry(const HelperMessage& command);
  void quit();

  HelperChannel& channel_;
  BrowserWindow& window_;
  QByteArray serviceKey_;  // for the next service command
};

}  // namespace sonarix
