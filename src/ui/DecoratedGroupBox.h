#pragma once

#include <QGroupBox>

namespace sonarix {

/// Shows a group box some of whose children are decoration only: its accessible
/// interface leaves them out (see Accessibility.h).
class DecoratedGroupBox final : public QGroupBox {
  Q_OBJECT

 public:
  explicit DecoratedGroupBox(QWidget* parent = nullptr);
};

}  // namespace sonarix
