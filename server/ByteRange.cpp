#include "ByteRange.h"

#include <charconv>

namespace sonarix {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> Number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = Trim(header);
  constexpr std::string_view Unit = "bytes=";
  if (header.size() < Unit.size()) return whole;
  for (std::size_t i = 0; i < Unit.size(); ++i)
    if ((header[i] | 0x20) != Unit[i]) return whole;
  const std::string_view ranges = Trim(header.substr(Unit.size()));
  if (ranges.find(',') != std::string_view::npos) return whole;  // several ranges: the whole file
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = Trim(ranges.substr(0, dash));
  const std::string_view lastText = Trim(ranges.substr(dash + 1));

  RangeRequest part;
  part.kind = RangeRequest::Kind::Part;
  if (firstText.empty()) {
    // The last n bytes.
    const std::optional<std::uint64_t> suffix = Number(lastText);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeRequest::Kind::Unsatisfiable, {}};
    part.range = {*suffix >= size ? 0 : size - *suffix, size - 1};
    return part;
  }
  const std::optional<std::uint64_t> first = Number(firstText);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const std::optional<std::uint64_t> given = Number(lastText);
    if (!given || *given < *first) return whole;  // invalid: ignored, as RFC 9110 allows
    if (*given < last) last = *given;
  }
  if (*first >= size) return {RangeRequest::Kind::Unsatisfiable, {}};
  part.range = {*first, last};
  return part;
}

std::string ContentRange(const RangeRequest& request, std::uint64_t size) {
  if (request.kind == RangeRequest::Kind::Part)
    return "bytes " + std::to_string(request.range.first) + "-" + std::to_string(request.range.last) + "/" +
           std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace sonarix
