#pragma once

#include <memory>

#include "CornerDialog.h"

namespace Ui {
class AboutDialog;
}

namespace sonarix {

/// Shows the About dialog: title, version, authors and the search service's site
/// (the service the program asks), which a click on its address (or Enter or
/// Space on it) opens in the user's browser.
class AboutDialog final : public CornerDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  /// Sets the site shown: the service's "host:port" (the built-in service's until set).
  void setSite(const QString& authority);

 private:
  void fitToText() override;

 private Q_SLOTS:
  void openSite();

 private:
  /// Returns the site's address: "http://" and the host the link shows.
  QString siteAddress() const;

  std::unique_ptr<Ui::AboutDialog> ui;
};

}  // namespace sonarix
