#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace sonarix {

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

  // The system's calls, one file per system (unix/, windows/).
  /// Returns the mode a new page takes in place of what stands at the path now (the
  /// user's own page keeps its mode); throws when that is no file to replace.
  unsigned modeToReplace() const;
  /// Makes a new file of the user's alone at file, failing when the name is taken
  /// (by a link too, which is not followed), and gives it mode.
  static std::FILE* createNew(const std::filesystem::path& file, unsigned mode);
  /// Tells which file the stream writes, where the system tells it.
  static std::optional<Identity> identityOf(std::FILE* stream);
  /// Whether the path names a regular file of the user's that is the one the
  /// last write left (any of the user's while none was written).
  bool holdsOwnPage() const;

  std::filesystem::path path_;
  /// The file the last write left, where the system tells it.
  std::optional<Identity> written_;
};

}  // namespace sonarix
