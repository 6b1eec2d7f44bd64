#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace sonarix {

/// Limits the characters the user can type or paste into a one-line edit. Text
/// the program puts in with setText() is kept whole, however long; the user can
/// then shorten it but not lengthen it. (QLineEdit::setMaxLength alone would
/// cut the program's text too.)
class TypingLimit final : public QObject {
  Q_OBJECT

 public:
  TypingLimit(QLineEdit& edit, int limit);

  /// Puts text into the edit whole.
  void setText(const QString& text);

 private:
  void tighten();

  QLineEdit& edit_;
  int limit_;
};

}  // namespace sonarix
