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

  /// view: the engine's view (a QWebEngineView), watched from now on.
  explicit PromptFrames(QWidget& view, QObject* parent = nullptr);
  ~PromptFrames() override;

  /// The next frame is drawn at once however soon it follows the last one: the
  /// first frame of a page that has just loaded.
  void hurryNextFrame() { hurried_ = true; }

 Q_SIGNALS:
  /// The view has drawn a frame the engine handed over.
  void drawn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The view's QQuickWidget whose scene holds watched, if watched is an item.
  QQuickWidget* drawingOf(QObject* watched) const;
  /// Whether timer is the wait of the view's QQuickWidget watched.
  bool isGatheringWait(QObject* watched, const QTimerEvent& timer) const;
  bool frameTimeSinceLastDrawing() const;
  void drawNow();

  QWidget& view_;
  // The widget to draw at once, when a drawing is queued.
  QPointer<QQuickWidget> queued_;
  QElapsedTimer lastDrawing_;
  bool hurried_ = false;
  bool drawingNow_ = false;
};

}  // namespace sonarix
