#pragma once

#include <QDialog>

#include <memory>

#include "windows/CornerPlacement.h"

namespace Ui {
class TFormAbout;
}

namespace sonarix {

/// The About dialog: title, version, authors and the search service's site,
/// which a click on its address (or Enter or Space on it) opens in the user's browser.
class TFormAbout final : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void FitToText();
  void ButtonOkClick();
  void LabelURLClick();
  /// The site's address: "http://" and the host the link shows.
  QString SiteAddress() const;

  CornerPlacement placement_;
  bool fittedToText_ = false;
  std::unique_ptr<Ui::TFormAbout> ui;
};

}  // namespace sonarix
