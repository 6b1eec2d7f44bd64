#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sonarix {

/// Spaces, tabs and carriage returns: what a line of a text file may carry at its ends.
inline constexpr std::string_view kLineBlanks = " \t\r";

/// Returns the text without any of the blank characters at its start and its end.
std::string_view trim(std::string_view text, std::string_view blanks = kLineBlanks);

/// Returns the text with the ASCII capitals made small; every other byte stays as it is.
std::string asciiLower(std::string_view text);

/// Takes the first line off the text and returns it without its line end.
std::string_view takeLine(std::string_view& text);

/// Joins the lines into one text, a line end between each two.
std::string joinLines(const std::vector<std::string>& lines);

/// Splits the text at its line ends, as joinLines joined them; an empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text);

/// Writes a length in seconds, rounded to whole seconds, as minutes and seconds ("3:07").
std::string minutesAndSeconds(double seconds);

/// Reads the whole text as a decimal number of type T; gives nothing when the text holds
/// anything else or the number does not fit T.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace sonarix
