#pragma once

#include <memory>

#include "settings/ProxySettings.h"
#include "windows/CornerDialog.h"

namespace Ui {
class TFormOptions;
}

namespace sonarix {

class HttpClient;
class TypingLimit;

/// The network options dialog: switches the HTTP proxy on or off and holds its
/// host and port for the rest of the run; sets the proxy of the HTTP client at
/// start-up (when stored on) and on every attempt to close.
class TFormOptions final : public CornerDialog {
  Q_OBJECT

 public:
  /// Creates the dialog hidden, with the loaded settings in its controls; when
  /// they have the proxy on, checks the port and applies the proxy at once.
  TFormOptions(HttpClient& NMHTTPMain, const ProxySettings& loaded, QWidget* parent = nullptr);
  ~TFormOptions() override;

  /// The settings as the controls hold them now (what the exit saves).
  ProxySettings CurrentSettings() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitToText() override;
  void FormCreate(const ProxySettings& loaded);
  void FormCloseQuery(bool& CanClose);
  void CheckBoxEnProxyClick();
  void ButtonOkClick();

  std::unique_ptr<Ui::TFormOptions> ui;
  HttpClient& NMHTTPMain;
  TypingLimit* proxyLimit_;
  TypingLimit* portLimit_;
};

}  // namespace sonarix
