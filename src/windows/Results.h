#pragma once

#include <QMargins>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>

class QEvent;
class QShowEvent;
class QWebEngineProfile;
class QWebEngineView;

namespace sonarix {

/// The results window: the cleaned result page in an embedded browser. The
/// browser engine is created on the first navigation, so an idle tray process
/// never loads it. Each time the window is shown it is sized 600 x 600 and centred.
class TFormResults final : public QWidget {
  Q_OBJECT

 public:
  /// The window's outer size (frame included) on every show.
  static constexpr int kOuterWidth = 600;
  static constexpr int kOuterHeight = 600;

  explicit TFormResults(QWidget* parent = nullptr);
  ~TFormResults() override;

  /// Loads the local file at path (a file-system path, not a URL). Throws
  /// std::runtime_error when the navigation is refused.
  void Navigate(const QString& path);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void PlaceFrame();
  void CreateBrowser();

  // Off the record: the untrusted page leaves nothing on disk from one run to the next.
  std::unique_ptr<QWebEngineProfile> profile_;
  QWebEngineView* WebBrowserResults = nullptr;

  // Where the frame's top-left corner goes on this show, and the frame margins the
  // client size was last computed from. On X11 the margins are known only once the
  // window manager has framed the window, so the first show is corrected then.
  QPoint frameTopLeft_;
  QMargins placedMargins_;
  bool awaitingFrame_ = false;
};

}  // namespace sonarix
