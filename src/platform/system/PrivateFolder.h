#pragma once

#include <QFileInfo>
#include <QString>

#include <filesystem>

namespace sonarix {

/// Creates the folder with every missing folder above it, each the user's alone
/// (0700), as browsers make their profiles: what the program keeps there (the
/// settings, the search history, the last page) is no one else's to read. A
/// folder that exists keeps the mode the user gave it. Returns whether the
/// folder is there; when it is not, errno tells why.
bool makePrivateFolder(const std::filesystem::path& folder);

/// The same for a folder named as Qt names paths.
inline bool makePrivateFolder(const QString& folder) {
  return makePrivateFolder(QFileInfo(folder).filesystemFilePath());
}

}  // namespace sonarix
