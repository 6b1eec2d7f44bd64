#pragma once

#include <QString>

#include <array>

#include "StoredValues.h"

namespace sonarix::test {

/// Holds the four texts of one exit's save, in the order it writes them.
using SavedSet = std::array<StoredText, 4>;

/// Returns one of the sets a save loop writes in turn. They lie far apart, so
/// that any mix of two shows: 'A' holds 35 queries and a proxy switched on, 'B'
/// 20 other queries and another proxy, off; 'I' (one query, no proxy) is the
/// file before any loop.
inline SavedSet saveLoopSet(char name) {
  const auto history = [](int count, const QString& pattern) {
    QString text;
    for (int i = 1; i <= count; ++i)
      text += pattern.arg(i, 2, 10, QLatin1Char('0')) + QStringLiteral("\r\n");
    return text;
  };
  switch (name) {
    case 'A':
      return {{{kHistoryValue, history(35, QStringLiteral("Первый набор, запрос %1"))},
               {kProxyValue, QStringLiteral("first.proxy.local")},
               {kProxyPortValue, QStringLiteral("3128")},
               {kProxyEnableValue, kProxyEnabledText.toString()}}};
    case 'B':
      return {{{kHistoryValue, history(20, QStringLiteral("second set query %1 ;="))},
               {kProxyValue, QStringLiteral("10.0.0.2")},
               {kProxyPortValue, QStringLiteral("8080")},
               {kProxyEnableValue, kProxyDisabledText.toString()}}};
    default:
      return {{{kHistoryValue, QStringLiteral("initial\r\n")},
               {kProxyValue, QString()},
               {kProxyPortValue, QString()},
               {kProxyEnableValue, kProxyDisabledText.toString()}}};
  }
}

}  // namespace sonarix::test
