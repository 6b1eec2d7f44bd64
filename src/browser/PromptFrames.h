#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QEvent;
class QQuickWidget;
class QTimerEvent;
class QWidget;

namespace sonarix {

/// Puts the engine's frames on the screen as soon as it hands them over, at most
/// kFramesPerSecond of them a second. The view draws through a QQuickWidget, which
/// waits 5 ms after each change of its scene before it draws, to gather changes
/// that come close together: the engine hands over whole frames, so that wait only
/// delays a frame that follows a pause (a new page). Frames that follow each other
/// closely (an animation) are drawn one frame time apart: the engine, drawn by the
/// processor with no frame clock of its own, makes its next frame once the last
/// one is drawn.
class PromptFrames final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFramesPerSecond = 60;
  /// Every frame is drawn at once for this long after hurryFrames().
  static constexpr int kHurriedMs = 100;

  /// Watches view, the engine's view (a QWebEngineView), from now on.
  explicit PromptFrames(QWidget& view, QObject* parent = nullptr);
  ~PromptFrames() override;

  /// Draws the frames of the next kHurriedMs at once however soon they follow
  /// each other: those of a page that has just loaded, whose first frame may lack
  /// pieces the engine has not drawn yet and sends in the frame after.
  void hurryFrames() { hurried_.start(); }

 Q_SIGNALS:
  /// The view has drawn a frame the engine handed over.
  void drawn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Returns the view's QQuickWidget whose scene holds watched, if watched is an item.
  QQuickWidget* drawingOf(QObject* watched) const;
  /// Whether timer is the wait of the view's QQuickWidget watched.
  bool isGatheringWait(QObject* watched, const QTimerEvent& timer) const;
  /// Whether the next frame may be drawn now.
  bool mayDrawNow() const;
  void drawNow();

  QWidget& view_;
  // Holds the widget to draw at once, when a drawing is queued.
  QPointer<QQuickWidget> queued_;
  QElapsedTimer lastDrawing_;
  QElapsedTimer hurried_;
  bool drawingNow_ = false;
};

}  // namespace sonarix
