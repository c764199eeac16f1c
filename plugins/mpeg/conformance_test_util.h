// Test-side helpers for the decoder's conformance runs: a minimal Layer III
// frame loop, and RMS / maximum differences against a reference, optionally
// after the same low-pass filter on both signals.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/layer3.h"
#include "plugins/mpeg/synth.h"

namespace vx::mpeg::testing {

struct Decoded {
  bool opened = false;
  int channels = 0;
  uint32_t rate = 0;
  int frames = 0;
  FrameHeader first{};
  std::vector<float> pcm;  // interleaved, at 16-bit full scale (x / 3.0518509e-5)
  std::vector<int> frame_channels;  // each frame's own channel count
};

// Skips an ID3v2 tag; with `scan` also junk before the first frame header.
inline size_t audio_start(const std::vector<uint8_t>& d, bool scan) {
  size_t off = 0;
  if (d.size() >= 10 && std::memcmp(d.data(), "ID3", 3) == 0)
    off = 10 + ((size_t(d[6] & 127) << 21) | (size_t(d[7] & 127) << 14) | (size_t(d[8] & 127) << 7) | (d[9] & 127));
  if (scan) {
    FrameHeader h;
    while (off + 4 <= d.size() && parse_header(&d[off], &h) != kOk) ++off;
  }
  return off;
}

// Decodes Layer III frames from the audio start while headers parse and
// frames fit, to float32 (so no converter truncation enters the comparison).
// With two_channels, the output has two channels even when the first frame
// has one.
inline Decoded decode_layer3(const std::vector<uint8_t>& d, bool scan = false, bool two_channels = false) {
  Decoded r;
  size_t off = audio_start(d, scan);
  FrameHeader h;
  if (off + 4 > d.size() || parse_header(&d[off], &h) != kOk || h.layer != 3) return r;
  r.opened = true;
  r.first = h;
  if (two_channels && h.mode == kModeMono) h.mode = kModeStereo;
  r.channels = channel_count(h);
  r.rate = sample_rate_hz(h);
  Synth s;
  synth_reset(&s);
  synth_select_converter(&s, 32);
  Layer3State* st = layer3_create();
  layer3_init(st, h);
  const size_t frame_samples = samples_per_frame(h) * r.channels;
  r.frame_channels.clear();
  std::vector<float> out(frame_samples);
  while (off + 4 <= d.size() && parse_header(&d[off], &h) == kOk && h.layer == 3) {
    uint32_t len = frame_length(h);
    if (off + len > d.size()) break;
    layer3_decode_frame(st, &s, h, &d[off], len, reinterpret_cast<uint8_t*>(out.data()));
    for (float f : out) r.pcm.push_back(f / 3.0518509e-5f);
    r.frame_channels.push_back(channel_count(h));
    off += len;
    ++r.frames;
  }
  layer3_destroy(st);
  return r;
}

// Windowed-sinc (Blackman) low-pass, `taps` odd; cutoff in Hz.
inline std::vector<double> lowpass(const std::vector<double>& x, int channels, double cutoff, double rate,
                                   int taps = 255) {
  std::vector<double> h(taps);
  const int m = taps / 2;
  const double fc = cutoff / rate;
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    int n = i - m;
    double sinc = n == 0 ? 2 * fc : std::sin(2 * M_PI * fc * n) / (M_PI * n);
    double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (taps - 1)) + 0.08 * std::cos(4 * M_PI * i / (taps - 1));
    h[i] = sinc * w;
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  const size_t frames = x.size() / channels;
  std::vector<double> y(x.size(), 0.0);
  for (int c = 0; c < channels; ++c)
    for (size_t t = 0; t < frames; ++t) {
      double acc = 0;
      for (int i = 0; i < taps; ++i) {
        long k = long(t) + i - m;
        if (k >= 0 && size_t(k) < frames) acc += h[i] * x[k * channels + c];
      }
      y[t * channels + c] = acc;
    }
  return y;
}

struct Difference {
  double rms = 0;   // in units of full scale
  double max = 0;
  size_t samples = 0;
};

// Differences of a and b (both at 16-bit full scale, same layout) over the
// common length, in units of full scale (32768).  With cutoff > 0 both go
// through the same low-pass first and the filter's edges are left out.
inline Difference compare(const std::vector<double>& a, const std::vector<double>& b, int channels,
                          double cutoff = 0, double rate = 0) {
  size_t n = std::min(a.size(), b.size()) / channels * channels;
  std::vector<double> x(a.begin(), a.begin() + n), y(b.begin(), b.begin() + n);
  size_t edge = 0;
  if (cutoff > 0) {
    x = lowpass(x, channels, cutoff, rate);
    y = lowpass(y, channels, cutoff, rate);
    edge = 255 * channels;
  }
  Difference d;
  double s = 0;
  for (size_t i = edge; i + edge < n; ++i) {
    double e = (x[i] - y[i]) / 32768.0;
    s += e * e;
    d.max = std::max(d.max, std::fabs(e));
    ++d.samples;
  }
  d.rms = d.samples ? std::sqrt(s / d.samples) : 0;
  return d;
}

// The ISO/IEC 11172-4 full-accuracy bounds, in units of full scale.
inline double rms_bound() { return std::pow(2.0, -15) / std::sqrt(12.0); }
inline double max_bound() { return std::pow(2.0, -14); }

}  // namespace vx::mpeg::testing
