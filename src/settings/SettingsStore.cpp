#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <string>
#include <vector>

#include "FileStatus.h"
#include "IniText.h"
#include "OwnSettingsFile.h"
#include "PrivateFolder.h"
#include "SettingsError.h"

namespace sonarix {

namespace {

constexpr QStringView kOrganisation = u"Quillon";
constexpr QStringView kApplication = u"Sonarix";

QString keyOf(const StoredValue& value) {
  return value.section.toString() + u'/' + value.name.toString();
}

std::string quoted(const StoredValue& value) {
  return '\'' + value.name.toString().toStdString() + '\'';
}

[[noreturn]] void failedToSetData(const StoredValue& value) {
  throw SettingsError("Failed to set data for " + quoted(value));
}

// Only a regular file is read or replaced (its links followed): opening a FIFO
// waits for a writer, a device may never end, and neither is the program's to
// replace.
using FileKind = FileStatus::Kind;

// Returns the file a save replaces: the target of a link (dotfile managers link the
// file into place), or the path itself.
QString savedFilePath(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  return target.isEmpty() ? path : target;
}

// The first start leaves an empty store behind, as the registry key would be:
// the user's alone (folders 0700, file 0600), since it holds the access key.
void createWhenMissing(const QString& path) {
  if (QFileInfo::exists(path)) return;
  makePrivateFolder(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
    file.close();
}

bool isLetterOrDigit(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A save ended (killed, a power cut) between QSaveFile's link of the new file
// under a temporary name (the file's name, a dot and six letters) and its
// rename over the store leaves that file behind; every opening removes such
// files, so that they never pile up. A save of another running copy caught in
// that very instant then fails and is reported, the store left whole.
void removeUnfinishedSaves(const QString& path) {
  const QFileInfo store(path);
  QDir dir = store.absoluteDir();
  const QString prefix = store.fileName() + u'.';
  // Matches the names by hand rather than by a name filter, whose pattern would bring in
  // the regular expression engine at start.
  const QStringList names =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
  for (const QString& name : names) {
    if (name.size() == prefix.size() + 6 && name.startsWith(prefix) &&
        std::all_of(name.cbegin() + prefix.size(), name.cend(), isLetterOrDigit))
      dir.remove(name);
  }
}

}  // namespace

SettingsStore::SettingsStore()
    : path_(ownSettingsFile(kOrganisation, kApplication)), ownFile_(!path_.isEmpty()) {
  if (!ownFile_) {
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            kOrganisation.toString(), kApplication.toString());
    // Only the user's own store counts, not the organisation's or the system's.
    settings_->setFallbacksEnabled(false);
    path_ = settings_->fileName();
    return;
  }
  // The file is opened by its name, so that only the user's own store is read,
  // not the organisation's or the system's; and only once it is known to be a
  // file or a directory (which reads as empty).
  createWhenMissing(path_);
  const FileKind kind = FileStatus(path_).kind();
  if (kind == FileKind::Regular) removeUnfinishedSaves(savedFilePath(path_));
  if (kind != FileKind::Other)
    settings_ = std::make_unique<QSettings>(path_, QSettings::NativeFormat);
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::readString(const StoredValue& value) const {
  const QString key = keyOf(value);
  if (!settings_ || !settings_->contains(key)) return value.defaultText.toString();
  const QVariant stored = settings_->value(key);
  if (stored.typeId() != QMetaType::QString)
    throw SettingsError("Invalid data type for " + quoted(value));
  QString text = stored.toString();
  if (const qsizetype nul = text.indexOf(QChar::Null); nul >= 0) text.truncate(nul);
  return text;
}

void SettingsStore::writeStrings(std::span<const StoredText> texts) {
  if (ownFile_)
    writeFile(texts);
  else
    writeNative(texts);
}

void SettingsStore::writeFile(std::span<const StoredText> texts) {
  if (texts.empty()) return;
  std::vector<StoredText> all;
  for (const StoredValue& value : kAllStoredValues) {
    const auto given = std::find_if(texts.begin(), texts.end(),
                                    [&](const StoredText& t) { return t.value == value; });
    if (given != texts.end()) {
      all.push_back(*given);
    } else if (const QString key = keyOf(value); settings_ && settings_->contains(key)) {
      const QVariant stored = settings_->value(key);
      if (stored.typeId() == QMetaType::QString) all.push_back({value, stored.toString()});
    }
  }
  for (const StoredText& t : texts)
    if (std::find(kAllStoredValues.begin(), kAllStoredValues.end(), t.value) ==
        kAllStoredValues.end())
      all.push_back(t);
  const QByteArray content = iniFileText(all);

  // WORKAROUND (measured with Qt 6.4.2): QSettings::sync() writes through a
  // QSaveFile but does not see a write error in its final flush (a full disk,
  // a file size limit), commits the truncated file over the old one and keeps
  // status() at NoError. Here every write, the flush and the commit are checked.
  //
  // WORKAROUND (Qt 6.4.2): QSaveFile does not keep every permission bit of the
  // file it replaces (a 0444 file saved by root came back 0644). The new file
  // takes the old one's bits (and, where allowed, its owner) before it takes
  // its place. Through a link the target is replaced and the link kept: QSaveFile
  // follows links.
  const FileStatus old(path_);
  if (old.kind() == FileKind::Other) failedToSetData(texts.front().value);
  makePrivateFolder(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
    failedToSetData(texts.front().value);  // none of them was stored
  // A store made anew (its file gone meanwhile) is the user's alone, as at the first start.
  if (!old.giveModeAndOwnerTo(file.handle())) failedToSetData(texts.front().value);
  if (!file.commit()) failedToSetData(texts.front().value);
  // Rereads the file: later reads see what was stored.
  if (settings_)
    settings_->sync();
  else
    settings_ = std::make_unique<QSettings>(path_, QSettings::NativeFormat);
}

void SettingsStore::writeNative(std::span<const StoredText> texts) {
  // The registry stores each value at once, so a failure names the very value.
  // A fresh QSettings keeps an earlier failure's status out of this one.
  QSettings out(QSettings::NativeFormat, QSettings::UserScope, kOrganisation.toString(),
                kApplication.toString());
  for (const StoredText& t : texts) {
    out.setValue(keyOf(t.value), t.text);
    if (out.status() != QSettings::NoError) failedToSetData(t.value);
  }
  out.sync();
  if (out.status() != QSettings::NoError && !texts.empty()) failedToSetData(texts.front().value);
  settings_->sync();
}

QString SettingsStore::location() const {
  return path_;
}

}  // namespace sonarix
