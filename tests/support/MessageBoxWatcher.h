#pragma once

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <vector>

namespace sonarix::test {

/// While it lives, answers every message box that opens, from the box's own
/// modal loop, and records what the box showed.
class MessageBoxWatcher final : public QObject {
 public:
  struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };

  MessageBoxWatcher() { qApp->installEventFilter(this); }
  ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

  const std::vector<Shown>& shown() const { return shown_; }
  int count() const { return static_cast<int>(shown_.size()); }
  void clear() { shown_.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        shown_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        QTimer::singleShot(0, box, [box] {
          if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
          else
            box->reject();
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::vector<Shown> shown_;
};

}  // namespace sonarix::test
