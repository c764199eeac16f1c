// demogen: synthesizes a short demo piece (a music-box melody over a soft bass
// and pad, about eight seconds) and writes it as 44.1 kHz 16-bit stereo WAVE.
//   demogen OUT.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBeat = 0.25;  // seconds per eighth note (120 beats per minute)
constexpr double kPi = 3.14159265358979323846;

// MIDI note number to Hz (A4 = 69 = 440 Hz).
double hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Note {
  int pitch;      // MIDI note, 0 = rest
  double start;   // in eighth notes
  double length;  // in eighth notes
};

// The melody: a pentatonic tune in C major, two phrases of eight beats.
const Note kMelody[] = {
    {76, 0, 1}, {79, 1, 1}, {81, 2, 2}, {79, 4, 1}, {76, 5, 1}, {74, 6, 2},
    {72, 8, 1}, {74, 9, 1}, {76, 10, 1}, {79, 11, 1}, {76, 12, 4},
    {76, 16, 1}, {79, 17, 1}, {84, 18, 2}, {81, 20, 1}, {79, 21, 1}, {76, 22, 2},
    {74, 24, 1}, {76, 25, 1}, {74, 26, 1}, {72, 27, 1}, {72, 28, 4},
};
// Bass and pad chords, one per four eighths: C, A minor, F, G, then C, A minor, G, C.
const int kBass[] = {48, 45, 41, 43, 48, 45, 43, 48};
const int kChords[][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
                          {60, 64, 67}, {57, 60, 64}, {55, 59, 62}, {60, 64, 67}};

// A bell-like tone: a sine with a quiet octave, fast attack, exponential decay.
double bell(double t, double f) {
  if (t < 0) return 0;
  const double env = std::min(1.0, t / 0.005) * std::exp(-3.0 * t);
  return env * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t) * std::exp(-4.0 * t));
}

void put16(std::FILE* f, uint16_t v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8, f); }
void put32(std::FILE* f, uint32_t v) { put16(f, v & 0xFFFF), put16(f, v >> 16); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demogen OUT.wav\n");
    return 2;
  }
  const double seconds = 32 * kBeat + 1.5;  // the tune, then the last chord rings out
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<double> left(frames), right(frames);

  for (const Note& n : kMelody) {
    const size_t begin = static_cast<size_t>(n.start * kBeat * kRate);
    const double f = hz(n.pitch);
    const double length = n.length * kBeat + 1.2;  // ring on
    for (size_t i = begin; i < frames && i < begin + static_cast<size_t>(length * kRate); ++i) {
      const double v = 0.32 * bell(static_cast<double>(i - begin) / kRate, f);
      left[i] += v * 0.8;
      right[i] += v;
    }
  }
  const double bar_seconds = 4 * kBeat;
  for (int bar = 0; bar < 8; ++bar) {
    const size_t begin = static_cast<size_t>(bar * bar_seconds * kRate);
    const size_t end = bar == 7 ? frames : static_cast<size_t>((bar + 1) * bar_seconds * kRate);
    for (size_t i = begin; i < end; ++i) {
      const double t = static_cast<double>(i - begin) / kRate;  // envelopes: time in the bar
      const double at = static_cast<double>(i) / kRate;           // oscillators: continuous phase
      // Bass: a sine plucked on each half bar, with a short attack against clicks.
      const double pluck = std::fmod(t, bar_seconds / 2);
      const double bass = 0.22 * std::sin(2 * kPi * hz(kBass[bar]) * at) * std::min(1.0, pluck / 0.01) *
                          std::exp(-2.5 * pluck);
      // Pad: three slightly detuned sines, swelling within the bar.
      const double swell = 0.05 + 0.3 * std::sin(kPi * std::min(1.0, t / bar_seconds));
      double pad = 0;
      for (int k = 0; k < 3; ++k) pad += std::sin(2 * kPi * hz(kChords[bar][k]) * 1.002 * at);
      pad *= 0.035 * swell;
      left[i] += bass + pad;
      right[i] += bass * 0.8 + pad;
    }
  }
  // A gentle fade over the last second.
  const size_t fade = kRate;
  for (size_t i = 0; i < fade && i < frames; ++i) {
    const double g = static_cast<double>(i) / fade;
    left[frames - 1 - i] *= g;
    right[frames - 1 - i] *= g;
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t data_bytes = static_cast<uint32_t>(frames * 4);
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 2);
  put32(f, kRate);
  put32(f, kRate * 4);
  put16(f, 4);
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, data_bytes);
  for (size_t i = 0; i < frames; ++i) {
    for (double v : {left[i], right[i]}) {
      const double c = std::fmax(-1.0, std::fmin(1.0, v));
      put16(f, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0))));
    }
  }
  const bool ok = std::fclose(f) == 0;
  return ok ? 0 : 1;
}
