#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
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
  QStringList buttonTexts;  // in the order of the standard buttons' values
  QString defaultButton;    // its text
};

/// Records every message box shown while it lives and closes each with its OK
/// button from a zero-delay timer, so modal boxes never wait for a user; a
/// box without OK is answered with `answer` when it has that button, and
/// rejected (as Esc does) otherwise. An answer of NoButton leaves boxes
/// without OK up. onShown, when set, runs while the box is up (before it is
/// closed).
class MessageBoxCatcher final : public QObject {
 public:
  explicit MessageBoxCatcher(std::function<void(const ShownBox&)> onShown = {},
                             QMessageBox::StandardButton answer = QMessageBox::Cancel)
      : onShown_(std::move(onShown)), answer_(answer) {
    qApp->installEventFilter(this);
  }
  explicit MessageBoxCatcher(QMessageBox::StandardButton answer) : MessageBoxCatcher({}, answer) {}
  ~MessageBoxCatcher() override { qApp->removeEventFilter(this); }

  const std::vector<ShownBox>& boxes() const { return boxes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        ShownBox seen{box->windowTitle(), box->text(), box->icon(), box->standardButtons(), {}, {}};
        for (QAbstractButton* button : box->buttons()) seen.buttonTexts.append(button->text());
        if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
        boxes_.push_back(seen);
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, this, [this, shown] {
          if (!shown) return;
          if (onShown_) onShown_(boxes_.back());
          if (!shown) return;
          if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
            ok->click();
          else if (QAbstractButton* answer = shown->button(answer_))
            answer->click();
          else if (answer_ != QMessageBox::NoButton)
            shown->reject();
        });
      }
    }
    return false;
  }

 private:
  std::function<void(const ShownBox&)> onShown_;
  QMessageBox::StandardButton answer_;
  std::vector<ShownBox> boxes_;
};

}  // namespace sonarix::test
