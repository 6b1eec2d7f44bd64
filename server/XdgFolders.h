#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sonarix {

/// Names the songbook folder in the home folder that the service serves when no folders are
/// configured and it is there.
inline constexpr std::string_view kSongbookFolderName = "Songbooks";

/// Returns the folder that an XDG base directory variable names ("XDG_CACHE_HOME") when it holds
/// an absolute path, else the folder of the home folder that stands in for it (".cache"); gives an
/// empty path when neither is set.
std::filesystem::path xdgFolder(const char* variable, const char* inHome);

/// Reads XDG_MUSIC_DIR from the text of a user-dirs.dirs file: "$HOME/…" with the home folder
/// given, or an absolute path. Gives nothing when the text does not name it, and an empty path
/// when it names the home folder itself, which turns the music folder off.
std::optional<std::filesystem::path> musicFolderOfUserDirs(std::string_view text,
                                                           const std::filesystem::path& home);

/// Returns the user's music folder: XDG_MUSIC_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
/// ~/.config/user-dirs.dirs), else ~/Music; empty without a home folder or when it is turned off.
std::filesystem::path userMusicFolder();

}  // namespace sonarix
