#pragma once

// The generated library the service's benchmarks share: words of an invented language, a library
// of tagged MP3 files and songbooks, and search targets of its words.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace sonarix::bench {

inline double secondsOf(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

/// Makes words of an invented language, Latin and Cyrillic, so that queries hit a few hundred
/// songs at most.
class Words final {
 public:
  explicit Words(std::size_t count);
  const std::string& operator[](std::size_t i) const { return words_[i % words_.size()]; }
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::string> words_;
};

/// Joins n random words.
std::string phrase(const Words& words, std::mt19937& random, int n);

/// Runs a shell command; ends the benchmark when it fails.
void runCommand(const std::string& command);

/// Makes 90% MP3 files (a tone made with ffmpeg, copied, with distinct tags written by TagLib)
/// and 10% songbooks of one song, 100 files to a folder, in root/music and root/books; a library
/// made before with as many files is kept.
void makeLibrary(const std::filesystem::path& root, std::size_t files, const Words& words);

/// Composes targets of the three kinds of search, with words the library holds.
std::vector<std::string> searchTargets(const Words& words, std::size_t count);

}  // namespace sonarix::bench
