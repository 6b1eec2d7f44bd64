/*
 * Brings the library's index in line with the folders. A scan walks the folders on several
 * threads, compares each file's signature with the one in the index, and reads only new and
 * changed files, again on several threads. The scanning thread alone writes to the index, in one
 * transaction, so a scan that fails or is stopped changes nothing. What lies under a folder that
 * can't be read is kept, not taken for deleted.
 */
#include "LibraryScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "AudioTags.h"
#include "ChordProReader.h"
#include "LibraryIndex.h"
#include "LibraryText.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

// Limits the songbook file read; a bigger one is read up to here.
constexpr std::size_t kMaxSongbookBytes = 16 * 1024 * 1024;
// This is the shortest time between two progress lines.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

// Folds one value into the hash. The result depends on the order of the calls, so values must be
// mixed in the same order every time.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash;
}

// Identifies the state of a file by size, modification time and inode, without reading its
// contents. The index stores the result, so a change to the fields or their order makes every file
// look changed and be read again.
std::uint64_t fileSignature(const struct stat& info) {
  std::uint64_t hash = mix(0, static_cast<std::uint64_t>(info.st_size));
  hash = mix(hash, static_cast<std::uint64_t>(info.st_mtim.tv_sec));
  hash = mix(hash, static_cast<std::uint64_t>(info.st_mtim.tv_nsec));
  hash = mix(hash, static_cast<std::uint64_t>(info.st_ino));
  return hash;
}

// Reads at most limit bytes of the file; gives nothing when it cannot be opened or read.
std::optional<std::string> readFileStart(const std::string& path, std::size_t limit, int& error) {
  // Sets error only on failure. Each round asks for no more than is left: with a limit of 100000
  // bytes and full reads, the rounds ask for 65536 and then 34464 bytes, and the third stops
  // before reading.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t want = std::min(sizeof buffer, limit - text.size());
    if (want == 0) break;
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string fileNameOf(const std::string& path) {
  // Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so the whole path is returned.
  return path.substr(path.rfind('/') + 1);
}

// Writes the line logged once for a folder that cannot be read.
std::string unreadableFolderLine(const std::string& folder, const std::string& reason) {
  return "sonarix-server: cannot read the folder " + folder + " (" + reason +
         "); its songs stay in the index as they were";
}

}  // namespace

// Describes a file the walk came upon. The signature of an audio file also covers its lyrics file,
// and knownId stays 0 for a file that the index lacks, as putFile() expects.
struct LibraryScanner::Found {
  std::string path;
  bool music = true;
  std::string audioKind;
  std::uint64_t size = 0;
  std::uint64_t signature = 0;
  std::string lyricsFile;  // Names the .lrc or .txt file beside an audio file.
  std::int64_t knownId = 0;
  bool known = false;
};

// Carries what a reader thread made of one file to the writing thread. The reason is set only for
// Unreadable; Vanished means that the file was deleted between the walk and the read.
struct LibraryScanner::Result {
  enum class Outcome { Read, Unreadable, Vanished } outcome = Outcome::Read;
  std::string reason;
  std::vector<LibrarySong> songs;
};

// Looks only at what follows the last dot, in any case: "Song.CHO" counts, a name without a dot
// does not.
bool isChordProFile(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = asciiLower(fileName.substr(dot + 1));
  return extension == "cho" || extension == "chordpro" || extension == "chopro" ||
         extension == "crd" || extension == "pro";
}

std::string describeScan(const ScanSummary& s) {
  char rate[32];
  // The rate covers new and changed files only: 300 new and 100 changed in 2 seconds give 200
  // files/s. A time of zero gives 0 instead of a division by zero.
  std::snprintf(rate, sizeof rate, "%.0f",
                s.seconds > 0 ? static_cast<double>(s.added + s.changed) / s.seconds : 0.0);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", s.seconds);
  return "sonarix-server: library scanned in " + std::string(seconds) +
         " s: " + std::to_string(s.files) + " files, " + std::to_string(s.added) + " new, " +
         std::to_string(s.changed) + " changed, " + std::to_string(s.removed) + " gone, " +
         std::to_string(s.unreadable) + " unreadable; " + std::to_string(s.songs) +
         " songs read, " + rate + " files/s" +
         (s.cancelled ? "; stopped before its end, the index stays as it was"
          : s.saved   ? ""
                      : "; the index could not be written and stays as it was");
}

// A positive number of threads is taken as it is. Otherwise the processor count decides, held
// between 1 and 16; hardware_concurrency() may return 0 when the count is unknown, which becomes
// 1.
LibraryScanner::LibraryScanner(LibraryIndex& index, LibraryFolders folders, Log log,
                               Progress progress, int threads)
    : index_(index),
      folders_(std::move(folders)),
      log_(std::move(log)),
      progress_(std::move(progress)),
      threads_(threads > 0
                   ? threads
                   : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16)) {}

// The keys last from scan to scan, so a lasting trouble is logged once; they are erased when the
// folder or file can be read again, so that a later failure is logged anew. The set has no lock of
// its own: while walkers run, the caller must hold the walk's mutex.
void LibraryScanner::logOnce(const std::string& key, const std::string& line) {
  if (!logged_.insert(key).second) return;
  if (log_) log_(line);
}

// Holds the folders still to read, which the threads that walk them share.
struct LibraryScanner::WalkState {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::pair<std::string, bool>> pending;  // Each folder tells whether it holds music.
  std::size_t busy = 0;                               // Counts the threads reading a folder.
  // Device and inode name a folder however it is reached, so links that form a circle and folders
  // inside one another are walked once.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<Found> found;
  std::vector<std::string> keptPrefixes;
};

// Fills found in no fixed order, and keptPrefixes with the folders that could not be read. The
// calling thread first queues the top folders, then works beside the walkers it starts.
void LibraryScanner::walk(std::vector<Found>& found, std::vector<std::string>& keptPrefixes) {
  WalkState state;
  const auto addRoot = [&](const std::filesystem::path& root, bool music) {
    std::string top = root.lexically_normal().string();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    struct stat info {};
    const bool exists = ::stat(top.c_str(), &info) == 0;
    if (!exists || !S_ISDIR(info.st_mode)) {
      const std::string reason = exists ? "not a folder" : std::strerror(errno);
      logOnce("folder " + top, unreadableFolderLine(top, reason));
      // The closing slash keeps the prefix to this folder: "/music/" matches "/music/a.mp3" but
      // not "/music2/a.mp3". A drive that is not mounted thus doesn't cost the library its songs.
      state.keptPrefixes.push_back(top + "/");
      return;
    }
    logged_.erase("folder " + top);
    // A top folder listed twice is queued once, with the kind it was listed under first; music
    // folders come before songbooks.
    if (state.visited.insert({info.st_dev, info.st_ino}).second)
      state.pending.emplace_back(top, music);
  };
  for (const std::filesystem::path& folder : folders_.music) addRoot(folder, true);
  for (const std::filesystem::path& folder : folders_.songbooks) addRoot(folder, false);

  const auto work = [&] {
    std::unique_lock lock(state.mutex);
    for (;;) {
      // An empty queue alone doesn't end the walk, since a thread still reading a folder may add
      // its subfolders.
      state.more.wait(lock, [&] { return !state.pending.empty() || state.busy == 0; });
      if (state.pending.empty()) return;  // Nothing is left and nobody reads: the walk is done.
      auto [dir, music] = std::move(state.pending.back());
      state.pending.pop_back();
      // Counted before the lock is released; otherwise waiting threads could see an empty queue
      // with nobody busy and leave too early.
      ++state.busy;
      lock.unlock();
      std::vector<Found> here;
      std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> subfolders;
      readFolder(dir, music, state, here, subfolders);
      lock.lock();
      --state.busy;
      for (auto& file : here) state.found.push_back(std::move(file));
      for (auto& [path, id] : subfolders) {
        // A folder is marked when it is queued, under the lock, so two threads that find it by
        // different paths can't both queue it.
        if (!state.visited.insert(id).second) {
          logOnce("loop " + path,
                  "sonarix-server: " + path + " leads back into a folder already read; skipped");
          continue;
        }
        state.pending.emplace_back(std::move(path), music);
      }
      // Wakes all the waiting threads, as there may be several new folders, or none and nobody
      // busy, which lets every thread end.
      state.more.notify_all();
    }
  };
  std::vector<std::thread> walkers;
  // Starts one thread fewer than threads_, because the calling thread works too.
  for (int i = 1; i < threads_; ++i) walkers.emplace_back(work);
  work();
  for (std::thread& walker : walkers) walker.join();
  found = std::move(state.found);
  keptPrefixes = std::move(state.keptPrefixes);
}

// Lists one folder: the files wanted with their signatures, and the folders in it. It runs
// without the walk's lock and takes it only to log and to note the folder.
void LibraryScanner::readFolder(
    const std::string& dir, bool music, WalkState& state, std::vector<Found>& found,
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>>& subfolders) {
  const auto logOnceLocked = [&](const std::string& key, const std::string& line) {
    const std::lock_guard lock(state.mutex);
    logOnce(key, line);
  };
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    const std::string reason = std::strerror(errno);
    logOnceLocked("folder " + dir, unreadableFolderLine(dir, reason));
    // The lock is taken anew, as logOnceLocked() has released its own; holding it across that call
    // would deadlock.
    const std::lock_guard lock(state.mutex);
    state.keptPrefixes.push_back(dir + "/");
    return;
  }
  {
    const std::lock_guard lock(state.mutex);
    logged_.erase("folder " + dir);
    // Only folders that could be opened are listed; Library hands this list to its watcher after
    // the scan.
    directories_.push_back(dir);
  }
  const int dirFd = ::dirfd(stream);
  std::vector<std::size_t> audioHere;
  std::unordered_map<std::string, std::string> lyricsHere;  // Maps a stem to its file name.
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const unsigned char type = entry->d_type;
    // A link may lead to a folder, and some file systems don't report a type at all, so these
    // entries are settled by the fstatat() below.
    const bool maybeDir = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
    std::string audioKind;
    bool wanted = false;
    if (type != DT_DIR) {
      if (music) {
        audioKind = audioKindOf(name);
        wanted = !audioKind.empty();
        if (!wanted) {
          const std::size_t dot = name.rfind('.');
          const std::string extension =
              dot == std::string_view::npos ? "" : asciiLower(name.substr(dot + 1));
          // An .lrc file wins over a .txt file of the same stem in either order: it replaces a
          // .txt already noted, while a .txt is noted only when the stem has nothing yet.
          if (extension == "lrc" ||
              (extension == "txt" && !lyricsHere.count(std::string(name.substr(0, dot)))))
            lyricsHere[std::string(name.substr(0, dot))] = std::string(name);
        }
      } else {
        wanted = isChordProFile(name);
      }
    }
    if (!wanted && !maybeDir) continue;
    std::string path = dir + "/" + std::string(name);
    struct stat entryInfo {};
    // With no flags, fstatat() follows links, so a linked file or folder is taken as what it leads
    // to.
    if (::fstatat(dirFd, entry->d_name, &entryInfo, 0) != 0) {
      // ENOENT means the entry went since the folder was listed, or links to nothing.
      if (errno == ELOOP) {
        logOnceLocked("loop " + path,
                      "sonarix-server: " + path + " is a loop of symbolic links; skipped");
      } else if (errno != ENOENT) {
        logOnceLocked("file " + path, "sonarix-server: cannot read " + path + " (" +
                                          std::strerror(errno) + "); skipped");
      }
      continue;
    }
    if (S_ISDIR(entryInfo.st_mode)) {
      subfolders.push_back({std::move(path), {entryInfo.st_dev, entryInfo.st_ino}});
      continue;
    }
    // Links to files that aren't wanted end here, as do pipes and devices with a fitting name.
    if (!wanted || !S_ISREG(entryInfo.st_mode)) continue;
    Found file;
    file.path = std::move(path);
    file.music = music;
    file.audioKind = std::move(audioKind);
    file.size = static_cast<std::uint64_t>(entryInfo.st_size);
    file.signature = fileSignature(entryInfo);
    // Keeps the position and not a pointer, because found may move its elements as it grows.
    if (music) audioHere.push_back(found.size());
    found.push_back(std::move(file));
  }
  // Lyrics stand beside the audio, "Song.lrc" or "Song.txt" for "Song.mp3"; a change to them is a
  // change of the song.
  for (const std::size_t i : audioHere) {
    if (lyricsHere.empty()) break;
    Found& file = found[i];
    const std::string name = fileNameOf(file.path);
    const auto lyrics = lyricsHere.find(name.substr(0, name.rfind('.')));
    if (lyrics == lyricsHere.end()) continue;
    struct stat lyricsInfo {};
    if (::fstatat(dirFd, lyrics->second.c_str(), &lyricsInfo, 0) != 0 ||
        !S_ISREG(lyricsInfo.st_mode))
      continue;
    file.lyricsFile = dir + "/" + lyrics->second;
    // Adding, editing or deleting "Song.lrc" therefore changes the signature of "Song.mp3", and
    // the next scan reads the song again.
    file.signature = mix(file.signature, fileSignature(lyricsInfo));
  }
  ::closedir(stream);
}

// Runs on several reader threads at once, so it works only on its own file and result. It neither
// logs nor touches the index; the scanning thread does both from the result.
LibraryScanner::Result LibraryScanner::readSongs(const Found& file) const {
  Result result;
  // Tells a deleted file from one that can't be read. The caller builds the reason beforehand, as
  // the stat() here may change errno.
  const auto vanishedOr = [&](std::string reason) {
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 && errno == ENOENT) {
      result.outcome = Result::Outcome::Vanished;
    } else {
      result.outcome = Result::Outcome::Unreadable;
      result.reason = std::move(reason);
    }
    return result;
  };
  const std::string name = fileNameOf(file.path);
  if (file.music) {
    std::optional<AudioTags> tags = readAudioTags(file.path);
    if (!tags) return vanishedOr("not " + file.audioKind + " audio that TagLib can read");
    LibrarySong song;
    song.song.title = tags->title.empty() ? titleOfFileName(name) : std::move(tags->title);
    song.song.singer = std::move(tags->artist);
    song.song.credits = std::move(tags->album);
    song.lyrics = std::move(tags->lyrics);
    // Lyrics in the tags come first. If the lyrics file can't be read, the song is still kept,
    // without lyrics.
    if (song.lyrics.empty() && !file.lyricsFile.empty()) {
      int error = 0;
      if (const std::optional<std::string> text =
              readFileStart(file.lyricsFile, kMaxLyricsBytes * 2, error))
        song.lyrics = lyricsOfText(*text);
    }
    song.audioType = file.audioKind;
    song.audioPath = file.path;
    song.audioSeconds = tags->seconds;
    song.audioBytes = file.size;
    result.songs.push_back(std::move(song));
    return result;
  }
  int error = 0;
  const std::optional<std::string> text = readFileStart(file.path, kMaxSongbookBytes, error);
  if (!text) return vanishedOr(std::strerror(error));
  for (Song& song : readChordPro(*text, name)) {
    LibrarySong entry;
    // The lyrics are taken before the next line moves the song away. The audio fields keep their
    // defaults, so a songbook's song is stored with no audio.
    entry.lyrics = songLyrics(song);
    entry.song = std::move(song);
    result.songs.push_back(std::move(entry));
  }
  return result;
}

// Works in three phases: walk the folders, sort out what is new, changed or gone, then read and
// write. Failures once writing has begun are reported in the summary and not thrown.
ScanSummary LibraryScanner::scan() {
  const auto start = Clock::now();
  ScanSummary summary;
  directories_.clear();

  std::unordered_map<std::string, KnownFile> known = index_.knownFiles();
  std::vector<Found> found;
  std::vector<std::string> keptPrefixes;
  walk(found, keptPrefixes);
  // Sorting keeps the same order every time, whatever order the threads found the files in.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.path < b.path; });

  // Keeps what is new or changed; the same file under two folders counts once.
  std::vector<Found> jobs;
  std::unordered_set<std::string> seen;
  for (Found& file : found) {
    if (!seen.insert(file.path).second) continue;
    const auto it = known.find(file.path);
    if (it != known.end()) {
      file.known = true;
      file.knownId = it->second.id;
      const bool same = it->second.signature == file.signature;
      // Each file found is crossed off, even an unchanged one, so what remains in known at the end
      // is what the folders lack.
      known.erase(it);
      // This also passes over a file stored as unreadable: it is tried again only when its
      // signature changes.
      if (same) continue;
    }
    jobs.push_back(std::move(file));
  }
  summary.files = seen.size();
  found.clear();
  // Drops what the index holds and the folders lack, but for folders that could not be read.
  std::vector<std::int64_t> gone;
  for (const auto& entry : known) {
    const std::string& path = entry.first;
    const bool kept =
        std::any_of(keptPrefixes.begin(), keptPrefixes.end(),
                    [&](const std::string& prefix) { return path.starts_with(prefix); });
    if (!kept) gone.push_back(entry.second.id);
  }

  // Readers run on several threads; this thread writes the results in order as they come.
  std::vector<std::optional<Result>> results(jobs.size());
  std::mutex mutex;
  std::condition_variable ready;
  // Each fetch_add() hands a different job to one reader, so no job is read twice.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      Result result = readSongs(jobs[i]);
      const std::lock_guard lock(mutex);
      results[i] = std::move(result);
      // Waking one thread is enough, because only the scanning thread waits on this condition.
      ready.notify_one();
    }
  };
  std::vector<std::thread> readers;
  // With no jobs, no reader is started and the loop below writes nothing.
  const std::size_t readerCount =
      std::min<std::size_t>(static_cast<std::size_t>(threads_), jobs.size());
  for (std::size_t i = 0; i < readerCount; ++i) readers.emplace_back(work);

  auto lastProgress = Clock::now();
  try {
    index_.beginTransaction();
    for (const std::int64_t id : gone) index_.removeFile(id);
    summary.removed = gone.size();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // A stop is noticed between two files and thrown, so that it takes the same way to the
      // rollback as a failure.
      if (cancelled_) throw std::runtime_error("the scan was stopped");
      Result result;
      {
        std::unique_lock lock(mutex);
        // Waits for this very job even when later ones are ready. Songs thus go in by path, and an
        // index filled for the first time numbers them in that order.
        ready.wait(lock, [&] { return results[i].has_value(); });
        result = std::move(*results[i]);
        // Empties the slot, so songs already written don't stay in memory until the scan ends.
        results[i].reset();
      }
      const Found& file = jobs[i];
      switch (result.outcome) {
        case Result::Outcome::Vanished:
          // A known file was crossed off before, so it isn't among the gone ones and has to be
          // removed here; a new one was never stored.
          if (file.known) {
            index_.removeFile(file.knownId);
            ++summary.removed;
          }
          break;
        case Result::Outcome::Unreadable:
          logOnce("file " + file.path,
                  "sonarix-server: cannot read " + file.path + " (" + result.reason + "); skipped");
          // Stores the signature with no songs: songs from an earlier state are dropped, and later
          // scans leave the file alone until it changes.
          index_.putFile(file.path, file.knownId, file.signature, false, {});
          ++summary.unreadable;
          break;
        case Result::Outcome::Read:
          logged_.erase("file " + file.path);
          index_.putFile(file.path, file.knownId, file.signature, true, result.songs);
          summary.songs += result.songs.size();
          ++(file.known ? summary.changed : summary.added);
          break;
      }
      // Looks at the clock only at every 256th file, so frequent small files cost little.
      if (progress_ && (i & 255) == 0 && Clock::now() - lastProgress >= kProgressInterval) {
        lastProgress = Clock::now();
        const double elapsed = std::chrono::duration<double>(lastProgress - start).count();
        // The rate counts from the start of the scan, the walk included. With 257 of 1257 files
        // done after 2.57 seconds it is 100 files/s, which leaves 10 seconds. The lower bound on
        // the time prevents a division by zero.
        const double rate = static_cast<double>(i + 1) / std::max(elapsed, 1e-3);
        char line[160];
        std::snprintf(line, sizeof line,
                      "sonarix-server: scanning: %zu of %zu files, %.0f files/s, %s left", i + 1,
                      jobs.size(), rate,
                      minutesAndSeconds(static_cast<double>(jobs.size() - i - 1) / rate).c_str());
        progress_(line);
      }
    }
    if (progress_) progress_("sonarix-server: scanning: writing the index");
    index_.commit();
  } catch (const std::exception& e) {
    index_.rollback();
    summary.saved = false;
    summary.cancelled = cancelled_;
    if (log_ && !cancelled_) log_(std::string("sonarix-server: ") + e.what());
    // The readers still finish the files they took.
    next = jobs.size();
  }
  // Both ways out of the try block come through here. The readers use local variables of this
  // function, and destroying a thread that was not joined would end the program.
  for (std::thread& reader : readers) reader.join();
  // The empty text comes last, after a failure too, and tells the receiver that no more progress
  // follows.
  if (progress_) progress_("");
  summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return summary;
}

}  // namespace sonarix
