#pragma once

#include <memory>

#include "CornerDialog.h"
#include "ProxySettings.h"

namespace Ui {
class OptionsDialog;
}

namespace sonarix {

class HttpClient;
class TypingLimit;

/// The network options dialog: switches the HTTP proxy on or off and holds its
/// host and port for the rest of the run; sets the proxy of the HTTP client at
/// start-up (when stored on) and on every attempt to close.
class OptionsDialog final : public CornerDialog {
  Q_OBJECT

 public:
  /// Creates the dialog hidden, with the loaded settings in its controls; when
  /// they have the proxy on, checks the port and applies the proxy at once.
  OptionsDialog(HttpClient& http, const ProxySettings& loaded, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  /// The settings as the controls hold them now (what the exit saves).
  ProxySettings currentSettings() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitToText() override;
  void applyLoaded(const ProxySettings& loaded);
  /// Sets the client's proxy from the controls; false, with the message shown,
  /// when the port is not one.
  bool applyProxy();

 private Q_SLOTS:
  void proxyToggled();

 private:

  std::unique_ptr<Ui::OptionsDialog> ui;
  HttpClient& http_;
  TypingLimit* proxyLimit_;
  TypingLimit* portLimit_;
};

}  // namespace sonarix
