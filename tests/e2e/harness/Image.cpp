#include "e2e/harness/Image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace sonarix::e2e {

namespace {

// Reads the next header number of a PPM file, skipping blanks and comments.
int headerNumber(std::istream& in) {
  for (;;) {
    const int c = in.peek();
    if (c == '#') {
      std::string ignored;
      std::getline(in, ignored);
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      in.get();
    } else {
      break;
    }
  }
  int value = -1;
  in >> value;
  return value;
}

}  // namespace

Image Image::readPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  if (!in || magic[0] != 'P' || magic[1] != '6')
    throw std::runtime_error("not a PPM file: " + path.string());
  Image image;
  image.width_ = headerNumber(in);
  image.height_ = headerNumber(in);
  const int maxValue = headerNumber(in);
  in.get();  // This skips the one blank before the samples.
  if (image.width_ <= 0 || image.height_ <= 0 || maxValue != 255)
    throw std::runtime_error("unsupported PPM header: " + path.string());
  const auto size =
      static_cast<std::size_t>(image.width_) * static_cast<std::size_t>(image.height_) * 3;
  image.pixels_.resize(size);
  in.read(reinterpret_cast<char*>(image.pixels_.data()), static_cast<std::streamsize>(size));
  if (!in) throw std::runtime_error("short PPM file: " + path.string());
  return image;
}

Image::Rgb Image::at(int x, int y) const {
  const auto offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)) *
                      3;
  return {pixels_.at(offset), pixels_.at(offset + 1), pixels_.at(offset + 2)};
}

std::vector<int> Image::rowsDifferentFrom(const Image& other) const {
  std::vector<int> rows;
  const bool sameSize = width_ == other.width_ && height_ == other.height_;
  const auto rowBytes = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) {
    const auto begin = static_cast<std::size_t>(y) * rowBytes;
    if (!sameSize || !std::equal(pixels_.begin() + static_cast<std::ptrdiff_t>(begin),
                                 pixels_.begin() + static_cast<std::ptrdiff_t>(begin + rowBytes),
                                 other.pixels_.begin() + static_cast<std::ptrdiff_t>(begin)))
      rows.push_back(y);
  }
  return rows;
}

std::vector<std::pair<int, int>> rowRuns(const std::vector<int>& rows) {
  std::vector<std::pair<int, int>> runs;
  for (const int row : rows) {
    if (!runs.empty() && runs.back().second + 1 == row)
      runs.back().second = row;
    else
      runs.emplace_back(row, row);
  }
  return runs;
}

}  // namespace sonarix::e2e
