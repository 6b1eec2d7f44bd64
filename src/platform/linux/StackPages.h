#pragma once

namespace sonarix {

/// Hands back to the system the pages of the main thread's stack below the
/// part in use now, which a deep call (a window built and drawn) touched once:
/// the stack keeps every page it ever touched. Touched again, a page comes
/// back zeroed, as fresh stack does. Called on the main thread only, from a
/// shallow point (the event loop's handler); does nothing elsewhere or where
/// the system cannot.
void releaseUnusedStack();

}  // namespace sonarix
