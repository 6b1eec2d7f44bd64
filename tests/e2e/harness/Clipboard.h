#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sonarix::e2e {

/// Asks the owner of the CLIPBOARD selection of `display` (":N") for its text (UTF-8), as a
/// program pasting it does, and waits for the answer up to `timeout`; the result is empty when
/// no program owns the selection, it holds no text, or no answer comes. Throws
/// std::runtime_error when the display cannot be reached.
std::optional<std::string> clipboardText(const std::string& display,
                                         std::chrono::milliseconds timeout);

}  // namespace sonarix::e2e
