#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "HistoryText.h"

namespace sonarix {
namespace {

using Items = std::vector<std::string>;

TEST(HistoryText, ReadForm) {
  const struct {
    std::string_view text;
    Items items;
  } cases[] = {
      {"", {}},
      {"abc\r\nde\r\n", {"abc", "de"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\r\nx", {"", "x"}},
      {"last without break", {"last without break"}},
      {"  spaced  \r\n", {"  spaced  "}},
      {"dup\r\ndup\r\n", {"dup", "dup"}},
      {"\xCD\xEE\xF7\xFC\r\n", {"\xCD\xEE\xF7\xFC"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readHistoryText(c.text), c.items) << c.text;
}

TEST(HistoryText, WrittenFormEndsEveryItemWithCrLf) {
  const struct {
    Items items;
    std::string_view text;
  } cases[] = {
      {{}, ""},
      {{"abc", "de"}, "abc\r\nde\r\n"},
      {{""}, "\r\n"},
      {{"a", "", "b"}, "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeHistoryText(c.items), c.text);
    EXPECT_EQ(readHistoryText(writeHistoryText(c.items)), c.items);
  }
  EXPECT_EQ(writeHistoryText(readHistoryText("a\nb")), "a\r\nb\r\n");
}

TEST(HistoryText, LongStoredListLoadsWhole) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "q" + std::to_string(i) + "\r\n";
  const Items items = readHistoryText(text);
  ASSERT_EQ(items.size(), 40u);
  EXPECT_EQ(items.front(), "q0");
  EXPECT_EQ(items.back(), "q39");
}

TEST(HistoryText, LinesAfterTheMostAreLeftOut) {
  const struct {
    std::string_view text;
    std::size_t most;
    Items items;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 2, {"a", "b"}}, {"a\r\nb\r\n", 2, {"a", "b"}}, {"a\r\nb", 2, {"a", "b"}},
      {"a\r\nb\r\nc", 2, {"a", "b"}},     {"\n\n\n\n", 3, {"", "", ""}}, {"a\r\nb\r\n", 0, {}},
      {"a\r\nb\r\n", 5, {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readHistoryText(c.text, c.most), c.items) << c.text;
}

}  // namespace
}  // namespace sonarix
