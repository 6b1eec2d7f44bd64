#pragma once

#include <QString>
#include <QWidget>

namespace sonarix {

/// The results window: the cleaned result page in an embedded browser. The
/// browser engine is created on the first navigation, so an idle tray process
/// never loads it. Each time the window is shown it is sized 600 x 600 and centred.
class TFormResults final : public QWidget {
  Q_OBJECT

 public:
  explicit TFormResults(QWidget* parent = nullptr);
  ~TFormResults() override;

  /// Loads the local file at path (a file-system path, not a URL). Throws
  /// std::runtime_error when the navigation is refused.
  void Navigate(const QString& path);
};

}  // namespace sonarix
