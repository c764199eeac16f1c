#include "plugins/mpeg/synth.h"

#include <cmath>
#include <cstring>


namespace vx::mpeg {
namespace {

// Synthesis window D[0..256] of ISO/IEC 11172-3 Table 3-B.3; the rest
// follows from its symmetry D[512 - i] = -D[i] (+D[i] where i is a multiple
// of 64).
constexpr float kWindowHalf[257] = {
     0.000000000f, -0.000015259f, -0.000015259f, -0.000015259f,
    -0.000015259f, -0.000015259f, -0.000015259f, -0.000030518f,
    -0.000030518f, -0.000030518f, -0.000030518f, -0.000045776f,
    -0.000045776f, -0.000061035f, -0.000061035f, -0.000076294f,
    -0.000076294f, -0.000091553f, -0.000106812f, -0.000106812f,
    -0.000122070f, -0.000137329f, -0.000152588f, -0.000167847f,
    -0.000198364f, -0.000213623f, -0.000244141f, -0.000259399f,
    -0.000289917f, -0.000320435f, -0.000366211f, -0.000396729f,
    -0.000442505f, -0.000473022f, -0.000534058f, -0.000579834f,
    -0.000625610f, -0.000686646f, -0.000747681f, -0.000808716f,
    -0.000885010f, -0.000961304f, -0.001037598f, -0.001113892f,
    -0.001205444f, -0.001296997f, -0.001388550f, -0.001480103f,
    -0.001586914f, -0.001693726f, -0.001785278f, -0.001907349f,
    -0.002014160f, -0.002120972f, -0.002243042f, -0.002349854f,
    -0.002456665f, -0.002578735f, -0.002685547f, -0.002792358f,
    -0.002899170f, -0.002990723f, -0.003082275f, -0.003173828f,
     0.003250122f,  0.003326416f,  0.003387451f,  0.003433228f,
     0.003463745f,  0.003479004f,  0.003479004f,  0.003463745f,
     0.003417969f,  0.003372192f,  0.003280640f,  0.003173828f,
     0.003051758f,  0.002883911f,  0.002700806f,  0.002487183f,
     0.002227783f,  0.001937866f,  0.001617432f,  0.001266479f,
     0.000869751f,  0.000442505f, -0.000030518f, -0.000549316f,
    -0.001098633f, -0.001693726f, -0.002334595f, -0.003005981f,
    -0.003723145f, -0.004486084f, -0.005294800f, -0.006118774f,
    -0.007003784f, -0.007919312f, -0.008865356f, -0.009841919f,
    -0.010848999f, -0.011886597f, -0.012939453f, -0.014022827f,
    -0.015121460f, -0.016235352f, -0.017349243f, -0.018463135f,
    -0.019577026f, -0.020690918f, -0.021789551f, -0.022857666f,
    -0.023910522f, -0.024932861f, -0.025909424f, -0.026840210f,
    -0.027725220f, -0.028533936f, -0.029281616f, -0.029937744f,
    -0.030532837f, -0.031005859f, -0.031387329f, -0.031661987f,
    -0.031814575f, -0.031845093f, -0.031738281f, -0.031478882f,
     0.031082153f,  0.030517578f,  0.029785156f,  0.028884888f,
     0.027801514f,  0.026535034f,  0.025085449f,  0.023422241f,
     0.021575928f,  0.019531250f,  0.017257690f,  0.014801025f,
     0.012115479f,  0.009231567f,  0.006134033f,  0.002822876f,
    -0.000686646f, -0.004394531f, -0.008316040f, -0.012420654f,
    -0.016708374f, -0.021179199f, -0.025817871f, -0.030609131f,
    -0.035552979f, -0.040634155f, -0.045837402f, -0.051132202f,
    -0.056533813f, -0.061996460f, -0.067520142f, -0.073059082f,
    -0.078628540f, -0.084182739f, -0.089706421f, -0.095169067f,
    -0.100540161f, -0.105819702f, -0.110946655f, -0.115921021f,
    -0.120697021f, -0.125259399f, -0.129562378f, -0.133590698f,
    -0.137298584f, -0.140670776f, -0.143676758f, -0.146255493f,
    -0.148422241f, -0.150115967f, -0.151306152f, -0.151962280f,
    -0.152069092f, -0.151596069f, -0.150497437f, -0.148773193f,
    -0.146362305f, -0.143264771f, -0.139450073f, -0.134887695f,
    -0.129577637f, -0.123474121f, -0.116577148f, -0.108856201f,
     0.100311279f,  0.090927124f,  0.080688477f,  0.069595337f,
     0.057617187f,  0.044784546f,  0.031082153f,  0.016510010f,
     0.001068115f, -0.015228271f, -0.032379150f, -0.050354004f,
    -0.069168091f, -0.088775635f, -0.109161377f, -0.130310059f,
    -0.152206421f, -0.174789429f, -0.198059082f, -0.221984863f,
    -0.246505737f, -0.271591187f, -0.297210693f, -0.323318481f,
    -0.349868774f, -0.376800537f, -0.404083252f, -0.431655884f,
    -0.459472656f, -0.487472534f, -0.515609741f, -0.543823242f,
    -0.572036743f, -0.600219727f, -0.628295898f, -0.656219482f,
    -0.683914185f, -0.711318970f, -0.738372803f, -0.765029907f,
    -0.791213989f, -0.816864014f, -0.841949463f, -0.866363525f,
    -0.890090942f, -0.913055420f, -0.935195923f, -0.956481934f,
    -0.976852417f, -0.996246338f, -1.014617920f, -1.031936646f,
    -1.048156738f, -1.063217163f, -1.077117920f, -1.089782715f,
    -1.101211548f, -1.111373901f, -1.120223999f, -1.127746582f,
    -1.133926392f, -1.138763428f, -1.142211914f, -1.144287109f,
     1.144989014f,
};

struct Tables {
  float dct_factor[31];   // 0.5 / cos((2k + 1) pi / 4n) for n = 16, 8, 4, 2, 1
  // Window coefficients in the order the windowing reads them: for ring slot
  // m (0 = newest) and output j, with the sign of the DCT-to-V mapping folded in.
  float window[16][32];
  Tables() {
    int at = 0;
    for (int n = 16; n >= 1; n /= 2)
      for (int k = 0; k < n; ++k) dct_factor[at++] = static_cast<float>(0.5 / std::cos((2 * k + 1) * M_PI / (4.0 * n)));
    float d[512];
    for (int i = 0; i < 512; ++i) d[i] = synth_window_coefficient(i);
    // V of slot s (64 values) from its DCT X: V[k] = X[16 + k] (k < 16), V[16] = 0,
    // V[k] = -X[48 - k] (17..48), V[k] = -X[k - 48] (49..63).  Output j sums
    // V_{t-2i}[j] D[64i + j] + V_{t-2i-1}[32 + j] D[64i + 32 + j] over i = 0..7.
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        float even = d[64 * i + j], odd = d[64 * i + 32 + j];
        window[2 * i][j] = j < 16 ? even : (j == 16 ? 0.0f : -even);
        window[2 * i + 1][j] = -odd;
      }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

float synth_window_coefficient(int i) {
  if (i < 0 || i > 511) return 0.0f;
  if (i <= 256) return kWindowHalf[i];
  return (i % 64 == 0) ? kWindowHalf[512 - i] : -kWindowHalf[512 - i];
}

void synth_reset(Synth* s) {
  std::memset(s->ring, 0, sizeof s->ring);
  s->pos[0] = s->pos[1] = 0;
}

void synth_select_converter(Synth* s, int width) {
  s->converter = width == 24 ? kConvertInt24 : width == 32 ? kConvertFloat32 : kConvertInt16;
  s->bytes_per_sample = width == 24 ? 3 : width == 32 ? 4 : 2;
}

void synth_slot(Synth* s, int ch, const float* subbands, float* pcm) {
  const Tables& t = tables();
  s->kernels->synthesize(s->ring[ch], &s->pos[ch], subbands, 1, t.window, t.dct_factor, pcm);
}

void synth_layer12(Synth* s, const float* samples, int slots, int channels, uint8_t* out) {
  const Tables& t = tables();
  // Each channel's subband samples slot after slot, as the Layer III path reads them:
  // even entries to the left channel, odd ones to the right, four pairs per step.
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  float split[2][36 * 32];
  const int n = 32 * slots;  // at most 36 slots
  for (int i = 0; i < n; i += 4) {
    const v4f a = *reinterpret_cast<const v4f*>(samples + 2 * i), b = *reinterpret_cast<const v4f*>(samples + 2 * i + 4);
    *reinterpret_cast<v4f*>(split[0] + i) = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    *reinterpret_cast<v4f*>(split[1] + i) = __builtin_shufflevector(a, b, 1, 3, 5, 7);
  }
  for (int ch = 0; ch < channels; ++ch)
    s->kernels->synthesize(s->ring[ch], &s->pos[ch], split[ch], slots, t.window, t.dct_factor, s->pcm[ch]);
  s->kernels->convert[s->converter](s->pcm[0], channels == 2 ? s->pcm[1] : nullptr, 32 * slots, out);
}

void synth_granule(Synth* s, const float* hybrid, int ch, int channels, uint8_t* out) {
  const Tables& t = tables();
  s->kernels->synthesize_granule(s->ring[ch], &s->pos[ch], hybrid, t.window, t.dct_factor, s->pcm[ch]);
  if (ch == channels - 1)
    s->kernels->convert[s->converter](s->pcm[0], channels == 2 ? s->pcm[1] : nullptr, 576, out);
}

}  // namespace vx::mpeg
