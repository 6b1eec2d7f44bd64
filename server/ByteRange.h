#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// Names the part of a file that a request asks for: bytes first to last, both included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t size() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

/// Tells what a Range header line asks of a file of a given size.
struct RangeRequest {
  enum class Kind {
    Whole,          // No range, or one the service does not read (several, other units): 200.
    Part,           // One satisfiable range: 206.
    Unsatisfiable,  // A range past the end: 416.
  } kind = Kind::Whole;
  ByteRange range;
};

/// Reads "bytes=a-b", "bytes=a-" and "bytes=-n" (RFC 9110) for a file of size bytes.
RangeRequest parseRange(std::string_view header, std::uint64_t size);

/// Writes the Content-Range of an answer: "bytes 0-99/1000" for a part, "bytes */1000" for an
/// unsatisfiable request.
std::string contentRange(const RangeRequest& request, std::uint64_t size);

}  // namespace sonarix
