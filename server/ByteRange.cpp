#include "ByteRange.h"

#include "TextFunctions.h"

namespace sonarix {

namespace {

// HTTP allows this optional white space around a header's value and its parts (RFC 9110 5.6.3).
constexpr std::string_view kHttpBlanks = " \t";

}  // namespace

RangeRequest parseRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trim(header, kHttpBlanks);
  constexpr std::string_view kBytesUnit = "bytes=";
  if (header.size() < kBytesUnit.size()) return whole;
  for (std::size_t i = 0; i < kBytesUnit.size(); ++i)
    if ((header[i] | 0x20) != kBytesUnit[i]) return whole;
  const std::string_view ranges = trim(header.substr(kBytesUnit.size()), kHttpBlanks);
  // Several ranges get the whole file.
  if (ranges.find(',') != std::string_view::npos) return whole;
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = trim(ranges.substr(0, dash), kHttpBlanks);
  const std::string_view lastText = trim(ranges.substr(dash + 1), kHttpBlanks);

  RangeRequest part;
  part.kind = RangeRequest::Kind::Part;
  if (firstText.empty()) {
    // The form "-n" asks for the last n bytes.
    const std::optional<std::uint64_t> suffix = parseNumber<std::uint64_t>(lastText);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeRequest::Kind::Unsatisfiable, {}};
    part.range = {*suffix >= size ? 0 : size - *suffix, size - 1};
    return part;
  }
  const std::optional<std::uint64_t> first = parseNumber<std::uint64_t>(firstText);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const std::optional<std::uint64_t> given = parseNumber<std::uint64_t>(lastText);
    // An invalid range is ignored, as RFC 9110 allows.
    if (!given || *given < *first) return whole;
    if (*given < last) last = *given;
  }
  if (*first >= size) return {RangeRequest::Kind::Unsatisfiable, {}};
  part.range = {*first, last};
  return part;
}

std::string contentRange(const RangeRequest& request, std::uint64_t size) {
  if (request.kind == RangeRequest::Kind::Part)
    return "bytes " + std::to_string(request.range.first) + "-" +
           std::to_string(request.range.last) + "/" + std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace sonarix
