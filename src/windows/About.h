#pragma once

#include <QDialog>

namespace sonarix {

/// The About dialog: title, version, authors and the search service's site.
class TFormAbout final : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;
};

}  // namespace sonarix
