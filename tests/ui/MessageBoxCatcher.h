#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace sonarix::test {

/// What a message box showed.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

/// Records every message box shown while it lives and closes each with its OK
/// button from a zero-delay timer, so modal boxes never wait for a user.
/// onShown, when set, runs while the box is up (before it is closed).
class MessageBoxCatcher final : public QObject {
 public:
  explicit MessageBoxCatcher(std::function<void(const ShownBox&)> onShown = {})
      : onShown_(std::move(onShown)) {
    qApp->installEventFilter(this);
  }
  ~MessageBoxCatcher() override { qApp->removeEventFilter(this); }

  const std::vector<ShownBox>& Boxes() const { return boxes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, this, [this, shown] {
          if (!shown) return;
          if (onShown_) onShown_(boxes_.back());
          if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
            ok->click();
          else
            shown->reject();
        });
      }
    }
    return false;
  }

 private:
  std::function<void(const ShownBox&)> onShown_;
  std::vector<ShownBox> boxes_;
};

}  // namespace sonarix::test
