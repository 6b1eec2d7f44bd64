#pragma once

#include <chrono>
#include <thread>

namespace sonarix::e2e {

/// Checks `condition` until it holds or `timeout` has passed; returns whether
/// it held. The X server's state is read through command-line tools, which
/// cannot wait for an event, so this looks again every `interval`.
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(25)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace sonarix::e2e
