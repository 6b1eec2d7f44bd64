#pragma once

#include <QDialog>

#include <memory>

#include "windows/CornerPlacement.h"

namespace Ui {
class TFormAbout;
}

namespace sonarix {

/// The About dialog: title, version, authors and the search service's site,
/// which a click on its address opens in the user's browser.
class TFormAbout final : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void ButtonOkClick();
  void LabelURLClick();

  CornerPlacement placement_;
  std::unique_ptr<Ui::TFormAbout> ui;
};

}  // namespace sonarix
