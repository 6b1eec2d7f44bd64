#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

// Readable GoogleTest failure messages for the Qt geometry types (found by argument lookup).

inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
  *os << "QPoint(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* os) {
  *os << "QSize(" << s.width() << " x " << s.height() << ")";
}
inline void PrintTo(const QMargins& m, std::ostream* os) {
  *os << "QMargins(" << m.left() << ", " << m.top() << ", " << m.right() << ", " << m.bottom()
      << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
