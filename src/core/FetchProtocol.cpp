/*
 * Turns the outcome of a get into the text of an end report and back, and reads decimal numbers
 * without overflow. Both directions look words up in the same two tables, so writer and reader
 * agree on the spelling. Decoding takes words off the front of the text and keeps what remains as
 * the free-form reason.
 */
#include "FetchProtocol.h"

#include <array>
#include <utility>

namespace sonarix {
namespace {

constexpr std::array<std::pair<FetchEnd::Ending, std::string_view>, 8> kEndings = {{
    {FetchEnd::Ending::Success, "success"},
    {FetchEnd::Ending::Failure, "failure"},
    {FetchEnd::Ending::ConnectionFailed, "noconnection"},
    {FetchEnd::Ending::HostNotFound, "nohost"},
    {FetchEnd::Ending::Error, "error"},
    {FetchEnd::Ending::Dropped, "dropped"},
    {FetchEnd::Ending::Unauthorized, "unauthorized"},
    {FetchEnd::Ending::ForeignPeer, "foreignpeer"},
}};

constexpr std::array<std::pair<FetchEnd::Stage, std::string_view>, 3> kStages = {{
    {FetchEnd::Stage::Lookup, "lookup"},
    {FetchEnd::Stage::Connection, "connection"},
    {FetchEnd::Stage::Answer, "answer"},
}};

template <typename Value, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Value, std::string_view>, N>& names,
                        Value value) {
  for (const auto& [known, name] : names)
    if (known == value) return name;
  // A value with no row gets the first row's name, so an Ending missing from kEndings would travel
  // as "success"; a new enumerator needs its own row.
  return names[0].second;
}

template <typename Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, std::string_view>, N>& names,
                             std::string_view name) {
  for (const auto& [value, known] : names)
    if (known == name) return value;
  return std::nullopt;
}

// Returns the next space-separated word of text and takes it and its space off text.
std::string_view takeWord(std::string_view& text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  // Without a space the whole text is the word and nothing remains, so the next call yields an
  // empty word, which the decoder refuses.
  text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  return word;
}

}  // namespace

std::string encodeFetchEnd(const FetchEnd& end) {
  std::string argument(nameOf(kEndings, end.ending));
  argument += ' ';
  argument += nameOf(kStages, end.stage);
  argument += end.bodyStale ? " 1" : " 0";
  if (!end.why.empty()) {
    argument += ' ';
    argument += end.why;
  }
  return argument;
}

std::optional<FetchEnd> decodeFetchEnd(std::string_view argument) {
  FetchEnd end;
  const auto ending = valueOf(kEndings, takeWord(argument));
  const auto stage = valueOf(kStages, takeWord(argument));
  const std::string_view stale = takeWord(argument);
  if (!ending || !stage || (stale != "0" && stale != "1")) return std::nullopt;
  end.ending = *ending;
  end.stage = *stage;
  end.bodyStale = stale == "1";
  // Only three words were split off, so the reason keeps its spaces: "failure answer 1 timed out"
  // leaves "timed out".
  end.why = std::string(argument);
  return end;
}

std::optional<long long> decodeFetchNumber(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // A lone minus sign is empty by now. Eighteen digits stay below 10^18, so neither the loop nor
  // the negation can overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace sonarix
