#pragma once

#include <cstddef>
#include <string>

#include "Song.h"

namespace sonarix {

/// Sets the sample rate of the generated audio files (8-bit mono PCM).
inline constexpr int kToneSampleRate = 8000;

/// Tells how long a song's audio file plays and how many bytes it holds.
struct ToneSize {
  double seconds = 0;
  std::size_t bytes = 0;
};

/// Computes the size of songTone(song) without making it.
ToneSize songToneSize(const Song& song);

/// Plays a few seconds of the song's first chords, each as a short arpeggio of sine tones, into
/// a WAV file (RIFF, PCM, 8000 Hz, 8 bits, mono). The same song gives the same bytes.
std::string songTone(const Song& song);

}  // namespace sonarix
