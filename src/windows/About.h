#pragma once

#include <memory>

#include "windows/CornerDialog.h"

namespace Ui {
class TFormAbout;
}

namespace sonarix {

/// The About dialog: title, version, authors and the search service's site,
/// which a click on its address (or Enter or Space on it) opens in the user's browser.
class TFormAbout final : public CornerDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

 private:
  void FitToText() override;
  void ButtonOkClick();
  void LabelURLClick();
  /// The site's address: "http://" and the host the link shows.
  QString SiteAddress() const;

  std::unique_ptr<Ui::TFormAbout> ui;
};

}  // namespace sonarix
