#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SearchHistory.h"

namespace sonarix {
namespace {

using History = std::vector<std::string>;

History numbered(std::size_t size) {
  History history;
  for (std::size_t i = 0; i < size; ++i) history.push_back("q" + std::to_string(i));
  return history;
}

History without(History history, std::size_t index) {
  history.erase(history.begin() + static_cast<std::ptrdiff_t>(index));
  return history;
}

History with(const std::string& first, History history) {
  history.insert(history.begin(), first);
  return history;
}

TEST(rememberQuery, InsertsFirstAndBoundsTheList) {
  const struct {
    const char* name;
    History history;
    std::string query;
    History expected;
  } cases[] = {
      {"first query", {}, "a", {"a"}},
      {"new query goes first", {"b", "c"}, "a", {"a", "b", "c"}},
      {"duplicate is not moved", {"b", "a", "c"}, "a", {"b", "a", "c"}},
      {"duplicate at index 20", numbered(30), "q20", numbered(30)},
      {"other letter case is new", {"abc"}, "ABC", {"ABC", "abc"}},
      {"trailing space is new", {"abc"}, "abc ", {"abc ", "abc"}},
      {"leading space is new", {"abc"}, " abc", {" abc", "abc"}},
      {"empty query is remembered", {"a"}, "", {"", "a"}},
      {"empty query already there", {"a", "", "b"}, "", {"a", "", "b"}},
      {"34 and a new one", numbered(34), "new", with("new", numbered(34))},
      {"35 and a new one: the oldest goes", numbered(35), "new", with("new", numbered(34))},
      {"35 and a known one", numbered(35), "q34", numbered(35)},
      {"40 loaded and a known one: one goes", numbered(40), "q3", without(numbered(40), 35)},
      {"40 loaded and a new one: still 40", numbered(40), "new",
       without(with("new", numbered(40)), 35)},
      {"36 loaded, the known one is the 36th", numbered(36), "q35", numbered(35)},
  };
  for (const auto& c : cases) {
    History history = c.history;
    rememberQuery(history, c.query);
    EXPECT_EQ(history, c.expected) << c.name;
  }
}

TEST(rememberQuery, LongListShrinksByOnePerSearch) {
  // Each search drops the entry at index 35 only, so the oldest entries stay
  // until the list is down to 35.
  History history = numbered(40);
  for (std::size_t searches = 1; searches <= 7; ++searches) {
    rememberQuery(history, "q0");
    History expected = numbered(35);
    for (std::size_t i = 35 + searches; i < 40; ++i) expected.push_back("q" + std::to_string(i));
    EXPECT_EQ(history, expected) << searches << " searches";
  }
}

TEST(rememberQuery, ComparesBytesWithNul) {
  History history = {std::string("a\0b", 3)};
  rememberQuery(history, std::string("a"));
  rememberQuery(history, std::string("a\0b", 3));
  EXPECT_EQ(history, (History{"a", std::string("a\0b", 3)}));
}

}  // namespace
}  // namespace sonarix
