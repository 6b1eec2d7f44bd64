#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Utf8.h"

namespace sonarix {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// These cases lie at the edges of Unicode's table of well-formed sequences,
// with one of each way out of it.
const Case kCases[] = {
    {"empty", "", true},
    {"ASCII with NUL", std::string("a\0b", 3), true},
    {"Cyrillic", "Калинка", true},
    {"last two-byte", "\xDF\xBF", true},
    {"first three-byte", "\xE0\xA0\x80", true},
    {"last before the surrogates", "\xED\x9F\xBF", true},
    {"first after the surrogates", "\xEE\x80\x80", true},
    {"first four-byte", "\xF0\x90\x80\x80", true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"lone continuation", "\x80", false},
    {"overlong two-byte lead C0", "\xC0\xAF", false},
    {"overlong two-byte lead C1", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x9F\xBF", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
    {"high surrogate", "\xED\xA0\x80", false},
    {"low surrogate", "\xED\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead F5", "\xF5\x80\x80\x80", false},
    {"lead FF", "\xFF", false},
    {"cut two-byte", "\xD0", false},
    {"cut four-byte", "\xF0\x90\x80", false},
    {"ASCII in place of a continuation",
     "\xD0"
     "a",
     false},
    {"good then cut", "\xD0\x9A\xD0", false},
};

TEST(Utf8, WellFormedExactlyAsUnicodeDefinesIt) {
  for (const Case& c : kCases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, SequencesAndMaximalIllFormedSubparts) {
  const struct {
    const char* name;
    std::string_view bytes;
    std::optional<char32_t> character;
    std::size_t length;
  } cases[] = {
      {"ASCII", "a\xD0", U'a', 1},
      {"two-byte", "\xD0\x9A", U'К', 2},
      {"four-byte", "\xF0\x9F\x8E\xB5!", U'\U0001F3B5', 4},
      {"lone continuation", "\x80\x80", std::nullopt, 1},
      {"bad lead", "\xC0\xAF", std::nullopt, 1},
      {"second byte out of the lead's range", "\xE0\x80\x80", std::nullopt, 1},
      {"cut after two of three",
       "\xE2\x82"
       "a",
       std::nullopt, 2},
      {"cut after three of four at the end", "\xF0\x9F\x8E", std::nullopt, 3},
  };
  for (const auto& c : cases) {
    const Utf8Sequence sequence = decodeUtf8Sequence(c.bytes);
    EXPECT_EQ(sequence.character, c.character) << c.name;
    EXPECT_EQ(sequence.length, c.length) << c.name;
  }
}

}  // namespace
}  // namespace sonarix
