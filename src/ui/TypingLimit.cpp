#include "TypingLimit.h"

#include <QLineEdit>

#include <algorithm>

namespace sonarix {

TypingLimit::TypingLimit(QLineEdit& edit, int limit) : QObject(&edit), edit_(edit), limit_(limit) {
  edit_.setMaxLength(limit_);
  connect(&edit_, &QLineEdit::textEdited, this, &TypingLimit::tighten);
}

void TypingLimit::setText(const QString& text) {
  edit_.setMaxLength(std::max(limit_, static_cast<int>(text.size())));
  edit_.setText(text);
}

// The edit refuses growth beyond its maximum length; after the user shortened
// an over-long text, the maximum follows it down.
void TypingLimit::tighten() {
  const int length = static_cast<int>(edit_.text().size());
  if (edit_.maxLength() <= limit_ || length >= edit_.maxLength()) return;
  const int cursor = edit_.cursorPosition();
  edit_.setMaxLength(std::max(limit_, length));  // moves the cursor to the end
  edit_.setCursorPosition(cursor);
}

}  // namespace sonarix
