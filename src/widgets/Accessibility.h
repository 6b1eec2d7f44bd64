#pragma once

class QWidget;

namespace sonarix {

/// Names the dynamic property (set in the window layouts) that marks a widget as
/// decoration only: a hidden picture holder, a shadow of a title, a rule. The
/// accessible tree leaves such widgets out.
inline constexpr char kDecorativeProperty[] = "decorative";

/// Whether widget carries the decorative mark.
bool isDecorative(const QWidget& widget);

/// Makes the accessible interfaces of the program's own widget classes known to
/// Qt: its windows and groups leave their decorative children out, and its
/// link labels are links. Runs once however often it is called.
void installAccessibleInterfaces();

}  // namespace sonarix
