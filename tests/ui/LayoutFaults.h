#pragma once

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sonarix::test {

/// The part of a window's widget that shows something, in its parent's
/// coordinates: the ink of a label's text where the label aligns it (the line's
/// box is taller than its letters), any other widget whole.
inline QRect shownArea(const QWidget& widget) {
  const auto* label = qobject_cast<const QLabel*>(&widget);
  if (label == nullptr || label->text().isEmpty() || !label->pixmap().isNull())
    return widget.geometry();
  const QFontMetrics metrics(label->font());
  const QRect line =
      QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                          metrics.size(Qt::TextSingleLine, label->text()), label->contentsRect());
  const QRect ink = metrics.tightBoundingRect(label->text())
                        .translated(line.left(), line.top() + metrics.ascent());
  return ink.intersected(label->contentsRect()).translated(label->pos());
}

/// The faults of a laid-out window, as readable lines: a visible widget of the
/// layout (one with an object name) that reaches outside its parent, or two
/// visible siblings whose shown areas overlap, unless the pair is in `layered`
/// (meant to lie one over the other). Qt's own inner widgets are not looked at.
inline std::vector<std::string> layoutFaults(
    const QWidget& window, const std::set<std::pair<QString, QString>>& layered = {}) {
  std::vector<std::string> faults;
  const auto laidOut = [&window](const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && !widget->objectName().isEmpty() &&
                   !widget->objectName().startsWith(QLatin1String("qt_")) &&
                   widget->isVisibleTo(&window)
               ? widget
               : nullptr;
  };
  const auto check = [&](const QWidget& parent, const auto& self) -> void {
    std::vector<const QWidget*> children;
    for (const QObject* object : parent.children())
      if (const QWidget* child = laidOut(object)) children.push_back(child);
    // A group's title is its own: nothing of the group lies over it.
    QRect title;
    if (const auto* group = qobject_cast<const QGroupBox*>(&parent)) {
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                             group);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      const QWidget& a = *children[i];
      if (!QRect(QPoint(), parent.size()).contains(a.geometry()))
        faults.push_back(a.objectName().toStdString() + " reaches outside " +
                         parent.objectName().toStdString());
      if (title.isValid() && shownArea(a).intersects(title))
        faults.push_back(a.objectName().toStdString() + " covers the title of " +
                         parent.objectName().toStdString());
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        const QWidget& b = *children[j];
        if (layered.count({a.objectName(), b.objectName()}) != 0 ||
            layered.count({b.objectName(), a.objectName()}) != 0)
          continue;
        if (shownArea(a).intersects(shownArea(b)))
          faults.push_back(a.objectName().toStdString() + " overlaps " +
                           b.objectName().toStdString());
      }
      self(a, self);
    }
  };
  check(window, check);
  return faults;
}

}  // namespace sonarix::test
