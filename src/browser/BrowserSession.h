#pragma once

#include <QObject>

#include "BrowserProtocol.h"

namespace sonarix {

class BrowserChannel;
class BrowserWindow;

/// The browser process's work: the tray program's commands carried out on the
/// window, and the window's and the page's changes reported back.
class BrowserSession final : public QObject {
  Q_OBJECT

 public:
  BrowserSession(BrowserChannel& channel, BrowserWindow& window, QObject* parent = nullptr);

 Q_SIGNALS:
  /// The tray program asked the process to end, or has gone.
  void quitRequested();

 private:
  void carry(const HelperMessage& command);
  void quit();

  BrowserChannel& channel_;
  BrowserWindow& window_;
};

}  // namespace sonarix
