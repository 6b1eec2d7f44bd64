#include "SongTone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

namespace sonarix {

namespace {

constexpr std::size_t kMinChords = 4;
constexpr std::size_t kMaxChords = 12;
constexpr double kChordSeconds = 0.5;
constexpr std::size_t kNotesPerChord = 3;
constexpr std::size_t kWavHeaderBytes = 44;

struct Triad {
  int root = 57;  // Gives the MIDI note number; 57 is A3.
  bool minor = true;
  bool diminished = false;
};

// Reads the root of a chord ("Am", "C#m7", "Bb", "H7", "Edim") and the third and fifth it implies.
Triad parseChord(std::string_view name) {
  // Each letter from A to G stands this many semitones above C.
  static constexpr int kSemitonesFromC[] = {9, 11, 0, 2, 4, 5, 7};
  Triad triad;
  if (name.empty()) return triad;
  int semitone;
  const char letter = name.front();
  if (letter >= 'A' && letter <= 'G') {
    semitone = kSemitonesFromC[letter - 'A'];
  } else if (letter == 'H') {
    semitone = 11;
  } else {
    return triad;
  }
  name.remove_prefix(1);
  if (!name.empty() && name.front() == '#') {
    ++semitone;
    name.remove_prefix(1);
  } else if (!name.empty() && name.front() == 'b') {
    --semitone;
    name.remove_prefix(1);
  }
  triad.root = 57 + ((semitone - 9) % 12 + 12) % 12;
  triad.diminished = name.starts_with("dim");
  triad.minor = triad.diminished || (name.starts_with("m") && !name.starts_with("maj"));
  return triad;
}

std::vector<Triad> tonePlan(const Song& song) {
  std::vector<std::string> chords = songChords(song);
  if (chords.size() > kMaxChords) chords.resize(kMaxChords);
  if (chords.empty()) chords.push_back(song.key.empty() ? "Am" : song.key);
  std::vector<Triad> plan;
  for (std::size_t i = 0; plan.size() < std::max(kMinChords, chords.size()); ++i)
    plan.push_back(parseChord(chords[i % chords.size()]));
  return plan;
}

std::size_t samplesPerChord() {
  return static_cast<std::size_t>(kToneSampleRate * kChordSeconds);
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

ToneSize songToneSize(const Song& song) {
  const std::size_t samples = tonePlan(song).size() * samplesPerChord();
  return {static_cast<double>(samples) / kToneSampleRate, kWavHeaderBytes + samples};
}

std::string songTone(const Song& song) {
  const std::vector<Triad> plan = tonePlan(song);
  const std::size_t perChord = samplesPerChord();
  const std::size_t perNote = perChord / kNotesPerChord;
  const auto dataBytes = static_cast<std::uint32_t>(plan.size() * perChord);

  std::string wav;
  wav.reserve(kWavHeaderBytes + dataBytes);
  wav += "RIFF";
  putLittleEndian(wav, 36 + dataBytes, 4);
  wav += "WAVEfmt ";
  // The format chunk gives its size, PCM, mono, the sample rate, the bytes per second (one byte
  // a sample), the block align and the bits per sample.
  putLittleEndian(wav, 16, 4);
  putLittleEndian(wav, 1, 2);
  putLittleEndian(wav, 1, 2);
  putLittleEndian(wav, kToneSampleRate, 4);
  putLittleEndian(wav, kToneSampleRate, 4);
  putLittleEndian(wav, 1, 2);
  putLittleEndian(wav, 8, 2);
  wav += "data";
  putLittleEndian(wav, dataBytes, 4);

  for (const Triad& triad : plan) {
    const int notes[kNotesPerChord] = {triad.root, triad.root + (triad.minor ? 3 : 4),
                                       triad.root + (triad.diminished ? 6 : 7)};
    for (std::size_t s = 0; s < perChord; ++s) {
      const std::size_t note = std::min(s / perNote, kNotesPerChord - 1);
      const double frequency = 440.0 * std::pow(2.0, (notes[note] - 69) / 12.0);
      const double t = static_cast<double>(s - note * perNote) / kToneSampleRate;
      const double envelope = std::min(1.0, t / 0.01) * std::exp(-4.0 * t);
      const double value = 0.7 * envelope * std::sin(2 * std::numbers::pi * frequency * t);
      wav += static_cast<char>(static_cast<std::uint8_t>(std::lround(128 + 127 * value)));
    }
  }
  return wav;
}

}  // namespace sonarix
