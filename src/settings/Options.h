#pragma once

#include <QDialog>

#include "settings/ProxySettings.h"

namespace sonarix {

class HttpClient;

/// The network options dialog: switches the HTTP proxy on or off and holds its
/// host and port for the rest of the run; sets the proxy of the HTTP client at
/// start-up (when stored on) and on every attempt to close.
class TFormOptions final : public QDialog {
  Q_OBJECT

 public:
  TFormOptions(HttpClient& NMHTTPMain, const ProxySettings& loaded, QWidget* parent = nullptr);
  ~TFormOptions() override;

  /// The settings as the controls hold them now (what the exit saves).
  ProxySettings CurrentSettings() const;

 private:
  HttpClient& NMHTTPMain;
  ProxySettings current_;
};

}  // namespace sonarix
