#pragma once

#include <QDialog>

#include <memory>

#include "windows/CornerPlacement.h"

#include "settings/ProxySettings.h"

namespace Ui {
class TFormOptions;
}

namespace sonarix {

class HttpClient;
class TypingLimit;

/// The network options dialog: switches the HTTP proxy on or off and holds its
/// host and port for the rest of the run; sets the proxy of the HTTP client at
/// start-up (when stored on) and on every attempt to close.
class TFormOptions final : public QDialog {
  Q_OBJECT

 public:
  /// Creates the dialog hidden, with the loaded settings in its controls; when
  /// they have the proxy on, checks the port and applies the proxy at once.
  TFormOptions(HttpClient& NMHTTPMain, const ProxySettings& loaded, QWidget* parent = nullptr);
  ~TFormOptions() override;

  /// The settings as the controls hold them now (what the exit saves).
  ProxySettings CurrentSettings() const;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate(const ProxySettings& loaded);
  void FormShow();
  void FitToText();
  void FormCloseQuery(bool& CanClose);
  void CheckBoxEnProxyClick();
  void ButtonOkClick();

  CornerPlacement placement_;
  bool fittedToText_ = false;
  std::unique_ptr<Ui::TFormOptions> ui;
  HttpClient& NMHTTPMain;
  TypingLimit* proxyLimit_;
  TypingLimit* portLimit_;
};

}  // namespace sonarix
