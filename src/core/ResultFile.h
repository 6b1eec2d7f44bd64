#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace sonarix {

/// Names the file the cleaned result page is written to.
inline constexpr std::string_view kResultFileName = "temp.html";

/// Keeps the result page in its file, which may lie in a folder others can
/// write in (the program's own folder): each page goes into a new file made
/// beside it, the user's alone (0600, or the mode the user gave the page
/// before), which then takes the file's name by a rename. A link, or anything
/// else, in the file's place is never written through, and the deletion at the
/// end takes only a file the program left.
class ResultFile final {
 public:
  explicit ResultFile(std::filesystem::path path = {}) : path_(std::move(path)) {}

  /// Returns the file's path.
  const std::filesystem::path& path() const { return path_; }

  /// Replaces the file by one holding bytes, exactly. Throws std::system_error
  /// carrying the system's error text; the file is then as it was, and nothing
  /// is left beside it. A folder, a device, a FIFO or a socket in its place is
  /// not replaced.
  void write(std::string_view bytes);

  /// Deletes the file when it is a regular file of the user's and, once a write
  /// has been made, the very file that write left; whatever else stands in its
  /// place (a link, someone else's file) stays.
  void remove();

 private:
  /// Tells one file from another on its file system.
  struct Identity {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
  };

  std::filesystem::path path_;
  /// The file the last write left, where the system tells it.
  std::optional<Identity> written_;
};

}  // namespace sonarix
