#pragma once

#include <QString>
#include <QWidget>

#include "WindowPlacement.h"

class QEvent;

namespace sonarix {

/// The results window: the cleaned result page in an embedded browser. The
/// browser (a plugin) is loaded and created on the first navigation, so an idle
/// tray process never loads the browser engine. Each time the window is shown
/// its frame is sized 600 x 600 and centred.
class ResultsWindow final : public QWidget {
  Q_OBJECT

 public:
  /// The window's outer size (frame included) on every show.
  static constexpr int kOuterWidth = 600;
  static constexpr int kOuterHeight = 600;

  explicit ResultsWindow(QWidget* parent = nullptr);
  /// Loads the local file at path (a file-system path, not a URL). Throws
  /// std::runtime_error when the navigation is refused or the browser cannot be loaded.
  void navigate(const QString& path);

  /// Showing a hidden window first sizes and centres it.
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;

 private:
  void createBrowser();

  /// Centres the frame at the outer size on each showing, once the frame is known.
  WindowPlacement placement_{WindowPlacement::centredAtOuterSize({kOuterWidth, kOuterHeight}),
                             WindowPlacement::Following::UntilFramed};
  QWidget* browser_ = nullptr;
};

}  // namespace sonarix
