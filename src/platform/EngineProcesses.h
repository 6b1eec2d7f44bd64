#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

namespace sonarix {

/// Limits the memory the browser engine's page process pid may map writable to
/// bytes, and so does for the engine's zygote that forked it, so that every page
/// process forked after it inherits the limit. The system enforces it: an
/// allocation past it fails, and the engine ends a page process whose heap cannot
/// grow. Returns whether the page process was limited; does nothing (false) where
/// the system has no such limit.
bool capPageProcessMemory(qint64 pid, qint64 bytes);

/// Calls ended once, as soon as one of the engine's zygotes (the child processes of
/// this one that start the engine's other processes) has ended: the engine can
/// start no new page process then. The system tells of the end; nothing is polled.
/// Watches for as long as owner lives; watches nothing where the system cannot.
void watchEngineZygotes(QObject& owner, std::function<void()> ended);

}  // namespace sonarix
