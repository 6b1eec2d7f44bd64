#pragma once

// The engine's objects (its QQuickWidget and its item, and whatever else passes
// the application-wide event filter) are built without run-time type
// information: the sanitizer's check of an object's type on a member call
// cannot tell them apart from a bad pointer. A function marked with this macro
// goes without that check; compilers without the attribute need none.
#if defined(__GNUC__) || defined(__clang__)
#define SONARIX_ON_ENGINE_OBJECTS __attribute__((no_sanitize("vptr")))
#else
#define SONARIX_ON_ENGINE_OBJECTS
#endif
