/*
 * Builds the input data of the benchmarks: a fixed vocabulary, a library on disk whose titles,
 * artists and text are drawn from it, and search requests drawn from the same vocabulary. Callers
 * construct the vocabulary first and pass it to both the library maker and the target maker, so
 * the searched words are ones the files can hold. The library is filled by several threads that
 * share one counter, and a marker file lets later runs skip the work.
 */
#include "GeneratedLibrary.h"

#include <fileref.h>
#include <tag.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace sonarix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string percentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // A space becomes '+', as in a form query; other bytes outside ASCII letters and digits become
    // two hex digits, so byte 0xD0 gives "%D0".
    if (c == ' ') {
      out += '+';
    } else if (b < 0x80 && std::isalnum(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

Words::Words(std::size_t count) {
  static const char* latin[] = {"ka", "lo", "mi", "ra", "ne", "to", "su", "vi",
                                "de", "an", "or", "el", "ti", "mu", "ze", "po"};
  static const char* cyrillic[] = {"ка", "ло", "ми", "ра",  "не", "то", "су", "ви",
                                   "де", "ан", "ор", "ель", "ти", "му", "зе", "по"};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < count; ++i) {
    const bool cyr = i % 2;
    std::string word;
    std::size_t n = i;
    // The four syllables are the base-16 digits of i, lowest first: 18 gives digits 2, 1, 0, 0 and
    // "milokaka". Words repeat once i reaches 65536.
    for (int s = 0; s < 4; ++s) {
      word += cyr ? cyrillic[n % 16] : latin[n % 16];
      n /= 16;
    }
    words_.push_back(word);
  }
}

std::string phrase(const Words& words, std::mt19937& random, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    // The raw random number is a valid index because Words wraps it by its size, which must not be
    // zero.
    out += words[random()];
  }
  return out;
}

void runCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::cerr << "bench: failed: " << command << "\n";
    std::exit(1);
  }
}

void makeLibrary(const fs::path& root, std::size_t files, const Words& words) {
  const fs::path marker = root / ("complete-" + std::to_string(files));
  if (fs::exists(marker)) return;
  std::cout << "making a library of " << files << " files in " << root << " ..." << std::flush;
  const auto start = Clock::now();
  // Clears a library of another size along with its marker, and whatever an interrupted run left.
  fs::remove_all(root);
  fs::create_directories(root / "music");
  fs::create_directories(root / "books");
  const fs::path tone = root / "tone.mp3";
  runCommand(
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=22050 "
      "-ac 1 -c:a libmp3lame -b:a 32k " +
      tone.string());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      // fetch_add hands each number to one thread, so no two threads write the same file. Which
      // thread gets it varies, and so may the file's words.
      for (std::size_t i; (i = next.fetch_add(1)) < files;) {
        const std::string dir = std::to_string(i / 100);
        // File 1239 ends in 9 and becomes books/12/song1239.cho; 1238 becomes
        // music/12/track1238.mp3.
        if (i % 10 == 9) {
          const fs::path file = root / "books" / dir / ("song" + std::to_string(i) + ".cho");
          fs::create_directories(file.parent_path());
          std::ofstream(file) << "{title: " << phrase(words, random, 3)
                              << "}\n{artist: " << phrase(words, random, 2) << "}\n{key: Am}\n[Am]"
                              << phrase(words, random, 6) << "\n[E]" << phrase(words, random, 6)
                              << "\n";
          continue;
        }
        const fs::path file = root / "music" / dir / ("track" + std::to_string(i) + ".mp3");
        fs::create_directories(file.parent_path());
        fs::copy_file(tone, file, fs::copy_options::overwrite_existing);
        TagLib::FileRef ref(file.c_str());
        ref.tag()->setTitle(TagLib::String(phrase(words, random, 3), TagLib::String::UTF8));
        ref.tag()->setArtist(TagLib::String(phrase(words, random, 2), TagLib::String::UTF8));
        ref.tag()->setAlbum(TagLib::String(phrase(words, random, 2), TagLib::String::UTF8));
        ref.save();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Written only after every thread has joined, so an interrupted run leaves no marker and starts
  // over.
  std::ofstream(marker) << "ok\n";
  std::cout << " " << secondsOf(Clock::now() - start) << " s\n";
}

std::vector<std::string> searchTargets(const Words& words, std::size_t count) {
  // The fixed seed repeats the same targets in each run.
  std::mt19937 random(99);
  std::vector<std::string> targets;
  static const char* types[] = {"songname", "singername", "words"};
  for (std::size_t i = 0; i < count; ++i)
    targets.push_back(std::string("/search.php?searchtype=") + types[i % 3] + "&words=" +
                      percentEncoded(words[random()] + (i % 2 ? " " + words[random()] : "")));
  return targets;
}

}  // namespace sonarix::bench
