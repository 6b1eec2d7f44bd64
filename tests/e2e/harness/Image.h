#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace sonarix::e2e {

/// Holds an RGB picture read from a binary PPM file (8 bits a sample).
class Image final {
 public:
  struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
  };

  /// Reads `path`; throws std::runtime_error on anything but a P6 file.
  static Image readPpm(const std::filesystem::path& path);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  /// Lists the rows (top to bottom) in which this picture and `other` differ,
  /// or all rows when the sizes differ.
  std::vector<int> rowsDifferentFrom(const Image& other) const;
  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

/// Groups row numbers into runs of consecutive ones, as [first, last] pairs.
std::vector<std::pair<int, int>> rowRuns(const std::vector<int>& rows);

}  // namespace sonarix::e2e
