#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QQuickWidget;
class QWidget;

namespace sonarix {

/// Puts each new frame of the engine's view on the screen as soon as the engine
/// hands it over. The view draws through a QQuickWidget, which waits 5 ms after
/// each change of its scene before it draws, to gather changes that come close
/// together; the engine hands over whole frames, so that wait only delays them.
class PromptFrames final : public QObject {
  Q_OBJECT

 public:
  /// view: the engine's view (a QWebEngineView), watched from now on.
  explicit PromptFrames(QWidget& view, QObject* parent = nullptr);
  ~PromptFrames() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The view's QQuickWidget whose scene holds watched, if watched is an item.
  QQuickWidget* drawingOf(QObject* watched) const;
  void drawNow();

  QWidget& view_;
  // The widget to draw at once, when a drawing is queued.
  QPointer<QQuickWidget> queued_;
};

}  // namespace sonarix
