#pragma once

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>

class QEvent;
class QTimer;
class QWidget;

namespace sonarix {

/// Shows the program's icon in the notification area: the idle picture, or the busy
/// animation's four frames in turn (one every 250 ms, the cycle going on from where it
/// stopped), and emits a signal for each left click.
class TrayIcon final : public QSystemTrayIcon {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent = nullptr);

  /// Sets the idle picture and the animation's frames.
  void setIcons(const QIcon& idle, const std::array<QIcon, 4>& frames);
  const QIcon& idleIcon() const { return idle_; }
  const std::array<QIcon, 4>& frames() const { return frames_; }
  /// Returns the frame (1 to 4) the next tick shows.
  int nextFrame() const { return nextFrame_; }
  /// Sets the frame the next tick shows back to the first.
  void rewind() { nextFrame_ = 1; }

  /// Shows the icon in the tray.
  void showInTray();
  /// The busy animation runs until stopAnimation, which shows the idle picture.
  void startAnimation();
  void stopAnimation();

 Q_SIGNALS:
  /// Tells of a left click on the icon; each click of a double click counts as one.
  void clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void activate(QSystemTrayIcon::ActivationReason reason);
  void showNextFrame();

 private:
  QTimer* animationTimer_;
  QIcon idle_;
  std::array<QIcon, 4> frames_;
  int nextFrame_ = 1;
  /// Holds Qt's own widget of an XEmbed tray icon (X11), whose releases are the clicks.
  QPointer<QWidget> xembedTray_;
};

}  // namespace sonarix
