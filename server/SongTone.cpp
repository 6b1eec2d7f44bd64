#include "SongTone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

namespace sonarix {

namespace {

constexpr std::size_t MinChords = 4;
constexpr std::size_t MaxChords = 12;
constexpr double ChordSeconds = 0.5;
constexpr std::size_t NotesPerChord = 3;
constexpr std::size_t WavHeaderBytes = 44;

struct Triad {
  int root = 57;  // MIDI note number; A3
  bool minor = true;
  bool diminished = false;
};

// "Am", "C#m7", "Bb", "H7", "Edim": the root and the third and fifth it implies.
Triad ParseChord(std::string_view name) {
  static constexpr int Steps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
  Triad triad;
  if (name.empty()) return triad;
  int semitone;
  const char letter = name.front();
  if (letter >= 'A' && letter <= 'G') {
    semitone = Steps[letter - 'A'];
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

std::vector<Triad> TonePlan(const Song& song) {
  std::vector<std::string> chords = SongChords(song);
  if (chords.size() > MaxChords) chords.resize(MaxChords);
  if (chords.empty()) chords.push_back(song.key.empty() ? "Am" : song.key);
  std::vector<Triad> plan;
  for (std::size_t i = 0; plan.size() < std::max(MinChords, chords.size()); ++i)
    plan.push_back(ParseChord(chords[i % chords.size()]));
  return plan;
}

std::size_t SamplesPerChord() { return static_cast<std::size_t>(ToneSampleRate * ChordSeconds); }

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

ToneSize SongToneSize(const Song& song) {
  const std::size_t samples = TonePlan(song).size() * SamplesPerChord();
  return {static_cast<double>(samples) / ToneSampleRate, WavHeaderBytes + samples};
}

std::string SongTone(const Song& song) {
  const std::vector<Triad> plan = TonePlan(song);
  const std::size_t perChord = SamplesPerChord();
  const std::size_t perNote = perChord / NotesPerChord;
  const auto dataBytes = static_cast<std::uint32_t>(plan.size() * perChord);

  std::string wav;
  wav.reserve(WavHeaderBytes + dataBytes);
  wav += "RIFF";
  PutLittleEndian(wav, 36 + dataBytes, 4);
  wav += "WAVEfmt ";
  PutLittleEndian(wav, 16, 4);             // format chunk size
  PutLittleEndian(wav, 1, 2);              // PCM
  PutLittleEndian(wav, 1, 2);              // mono
  PutLittleEndian(wav, ToneSampleRate, 4);
  PutLittleEndian(wav, ToneSampleRate, 4);  // bytes per second
  PutLittleEndian(wav, 1, 2);              // block align
  PutLittleEndian(wav, 8, 2);              // bits per sample
  wav += "data";
  PutLittleEndian(wav, dataBytes, 4);

  for (const Triad& triad : plan) {
    const int notes[NotesPerChord] = {triad.root, triad.root + (triad.minor ? 3 : 4),
                                      triad.root + (triad.diminished ? 6 : 7)};
    for (std::size_t s = 0; s < perChord; ++s) {
      const std::size_t note = std::min(s / perNote, NotesPerChord - 1);
      const double frequency = 440.0 * std::pow(2.0, (notes[note] - 69) / 12.0);
      const double t = static_cast<double>(s - note * perNote) / ToneSampleRate;
      const double envelope = std::min(1.0, t / 0.01) * std::exp(-4.0 * t);
      const double value = 0.7 * envelope * std::sin(2 * std::numbers::pi * frequency * t);
      wav += static_cast<char>(static_cast<std::uint8_t>(std::lround(128 + 127 * value)));
    }
  }
  return wav;
}

}  // namespace sonarix
