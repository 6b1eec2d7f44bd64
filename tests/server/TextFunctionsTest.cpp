/*
 * Pins down the edge cases of the small text helpers: trimming, lowering, splitting and joining
 * lines, showing durations and reading numbers. Most tests walk a table of inputs and expected
 * results, with the input in the failure message, so a new case is usually one more entry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextFunctions.h"

namespace sonarix {
namespace {

using Lines = std::vector<std::string>;

// The caller chooses which characters count as blanks: with " \t" the carriage return in "a\r"
// stays.
TEST(TextFunctions, TrimsOnlyTheBlanksAtTheEnds) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } cases[] = {
      {"", kLineBlanks, ""}, {" \t\r ", kLineBlanks, ""}, {"\r a b \t", kLineBlanks, "a b"},
      {"a\r", " \t", "a\r"}, {"\t\tx", " \t", "x"},       {"a\nb", kLineBlanks, "a\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
}

TEST(TextFunctions, LowersAsciiCapitalsOnly) {
  EXPECT_EQ(asciiLower("MP3 FlAc"), "mp3 flac");
  EXPECT_EQ(asciiLower("\xC0\xDF@[`{"), "\xC0\xDF@[`{") << "bytes beside A-Z and above 0x7F stay";
}

TEST(TextFunctions, SplitsAndJoinsLines) {
  // A text with n line feeds gives n + 1 lines, so "" is one empty line and "a\n" ends with one.
  // This is what lets joinLines restore the exact text.
  const struct {
    std::string_view text;
    Lines lines;
  } cases[] = {
      {"", {""}}, {"a", {"a"}}, {"a\nb", {"a", "b"}}, {"a\n", {"a", ""}}, {"\n\n", {"", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
    EXPECT_EQ(joinLines(c.lines), c.text) << c.text;
  }
  std::string_view rest = "one\r\ntwo\n\nthree";
  // takeLine shortens rest with each call, which is what ends the loop. It drops the line feed but
  // keeps a carriage return before it.
  Lines taken;
  while (!rest.empty()) taken.emplace_back(takeLine(rest));
  EXPECT_EQ(taken, (Lines{"one\r", "two", "", "three"}));
}

TEST(TextFunctions, WritesMinutesAndSeconds) {
  // Rounding comes before the split into minutes: 59.6 becomes 60 and then 1:00, not 0:60. There
  // is no hour part, so 3600 gives 60:00.
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {{0, "0:00"},    {0.4, "0:00"}, {9.5, "0:10"},
               {59.6, "1:00"}, {187, "3:07"}, {3600, "60:00"}};
  for (const auto& c : cases) EXPECT_EQ(minutesAndSeconds(c.seconds), c.shown) << c.seconds;
}

TEST(TextFunctions, ReadsWholeNumbersOnly) {
  EXPECT_EQ(parseNumber<int>("8053"), 8053);
  EXPECT_EQ(parseNumber<int>("-1"), -1);
  EXPECT_EQ(parseNumber<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  // The whole text must be the number, so leading digits as in "1a" are not enough. The last entry
  // is one above the largest 32-bit int and gives nothing instead of a clamped value.
  for (std::string_view bad : {"", " 1", "1 ", "+1", "1a", "0x10", "2147483648"})
    EXPECT_EQ(parseNumber<int>(bad), std::nullopt) << bad;
  EXPECT_EQ(parseNumber<std::uint64_t>("-1"), std::nullopt);
  EXPECT_EQ(parseNumber<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace sonarix
