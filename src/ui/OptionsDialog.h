#pragma once

#include <memory>

#include "AutostartEntry.h"
#include "CornerDialog.h"
#include "ProxySettings.h"
#include "ServiceSettings.h"

namespace Ui {
class OptionsDialog;
}

class QListWidgetItem;

namespace sonarix {

class HttpClient;
class ServiceFinder;
class TypingLimit;

/// Shows the network options dialog. Its first group switches the HTTP proxy on or
/// off and holds its host and port; it sets the proxy of the HTTP client on
/// every attempt to close. Its second group holds the search service's address
/// and access key, lists the services the finder finds on the home network
/// while the dialog is shown (choosing one puts its address in), and an
/// accepted close hands them on (serviceAccepted). Beneath, the check box
/// says whether the program starts at log-in, and changes it at once.
/// It is made when first opened; what it holds outlives it (currentSettings,
/// currentService).
class OptionsDialog final : public CornerDialog {
  Q_OBJECT

 public:
  /// Holds the text the list shows while it has no service.
  static const QString kNothingFoundText;

  /// Creates the dialog hidden, with the settings shown in its controls (the
  /// client's proxy is left as it is). finder looks for services while the dialog
  /// is shown; without one the list stays empty of them.
  OptionsDialog(HttpClient& http, const ProxySettings& shown, const ServiceSettings& service = {},
                ServiceFinder* finder = nullptr, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  /// Returns the proxy settings as the controls hold them now (what the exit saves).
  ProxySettings currentSettings() const;
  /// Returns the search service as the controls hold it now (what the exit saves).
  ServiceSettings currentService() const;

 Q_SIGNALS:
  /// Tells that a close was accepted, with the address (a valid one) and the key as
  /// the controls hold them, for the searches from now on.
  void serviceAccepted(const sonarix::ServiceSettings& service);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void fitToText() override;
  void fillControls(const ProxySettings& shown, const ServiceSettings& service);
  /// Sets the client's proxy from the controls; returns false, with the message shown,
  /// when the port is not one.
  bool applyProxy();
  /// Shows the list as it is while nothing is found: one disabled line.
  void showNothingFound();

 private Q_SLOTS:
  void proxyToggled();
  void serviceFound(const QString& name, const QString& address);
  void serviceLost(const QString& name);
  void serviceChosen();
  void autostartClicked(bool on);

 private:
  std::unique_ptr<Ui::OptionsDialog> ui;
  HttpClient& http_;
  ServiceFinder* finder_;
  AutostartEntry autostart_;
  TypingLimit* proxyLimit_;
  TypingLimit* portLimit_;
  /// While the program changes the list, a change of its selection is no choice.
  bool listing_ = false;
};

}  // namespace sonarix
