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
/// host and port; sets the proxy of the HTTP client on every attempt to close.
/// Made when first opened; what it holds outlives it (currentSettings).
class OptionsDialog final : public CornerDialog {
  Q_OBJECT

 public:
  /// Creates the dialog hidden, with the settings shown in its controls (the
  /// client's proxy is left as it is).
  OptionsDialog(HttpClient& http, const ProxySettings& shown, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  /// The settings as the controls hold them now (what the exit saves).
  ProxySettings currentSettings() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitToText() override;
  void fillControls(const ProxySettings& shown);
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
