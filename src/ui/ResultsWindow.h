#pragma once

#include <QMargins>
#include <QPoint>
#include <QString>
#include <QWidget>

class QEvent;
class QObject;

namespace sonarix {

/// The results window: the cleaned result page in an embedded browser. The
/// browser (a plugin) is loaded and created on the first navigation, so an idle
/// tray process never loads the browser engine. Each time the window is shown it is sized 600 x 600 and centred.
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

  /// Showing a hidden window first runs prepareShow, which sizes and centres it.
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void prepareShow();
  void placeFrame();
  void checkFrame();
  void createBrowser();

  QWidget* resultsBrowser = nullptr;

  // Where the frame's top-left corner goes on this show, the frame margins the client
  // size was computed from, and the last ones the window system reported. On X11 the
  // margins are known only once the window manager has framed the window: a show
  // made without the right ones is corrected then (awaitingFrame_).
  QPoint frameTopLeft_;
  QMargins placedMargins_;
  QMargins knownMargins_;
  bool awaitingFrame_ = false;
};

}  // namespace sonarix
