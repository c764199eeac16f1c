/*
 * Converts decoded audio frames into packed PCM appended to a byte vector. The output choice is
 * only recorded by set_output; append then lets configure rebuild the resampler when that choice
 * or the frame's format, rate or layout has changed. Input and output rates are equal, so only
 * sample format and channels are converted. 24-bit output goes through a 32-bit scratch buffer
 * first.
 */
#include "platform/mediart/ff_pcm.h"

#include <cstring>

namespace mr {

PcmConverter::~PcmConverter() {
  swr_free(&swr_);
  av_channel_layout_uninit(&in_layout_);
}

void PcmConverter::set_output(uint32_t kind, bool downmix) {
  if (kind != kind_ || downmix != downmix_) dirty_ = true;
  kind_ = kind;
  downmix_ = downmix;
}

uint32_t PcmConverter::speaker_mask(const AVChannelLayout& layout, int channels, bool downmix) {
  if (downmix && channels > 2) return 3;
  // A native layout already carries its mask; otherwise the default layout for the channel count
  // supplies one, or 0 when there is none.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.nb_channels == channels) return uint32_t(layout.u.mask);
  AVChannelLayout d{};
  av_channel_layout_default(&d, channels);
  const uint32_t mask = d.order == AV_CHANNEL_ORDER_NATIVE ? uint32_t(d.u.mask) : 0;
  av_channel_layout_uninit(&d);
  return mask;
}

bool PcmConverter::configure(const AVFrame* f) {
  AVChannelLayout in{};
  if (f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    av_channel_layout_copy(&in, &f->ch_layout);
  else
    av_channel_layout_default(&in, f->ch_layout.nb_channels);
  const bool same = !dirty_ && swr_ && f->format == in_format_ && f->sample_rate == in_rate_ &&
                    !av_channel_layout_compare(&in, &in_layout_);
  if (same) {
    av_channel_layout_uninit(&in);
    return true;
  }
  swr_free(&swr_);
  av_channel_layout_uninit(&in_layout_);
  // Ownership of the layout moves to in_layout_, so the local copy is not uninitialised
  // afterwards.
  in_layout_ = in;
  in_format_ = f->format;
  in_rate_ = f->sample_rate;
  AVChannelLayout out{};
  if (downmix_ && in.nb_channels > 2)
    out = AV_CHANNEL_LAYOUT_STEREO;
  else
    av_channel_layout_copy(&out, &in);
  const AVSampleFormat fmt = kind_ == MR_SAMPLE_S16 ? AV_SAMPLE_FMT_S16 : kind_ == MR_SAMPLE_S24 ? AV_SAMPLE_FMT_S32
                                                                                               : AV_SAMPLE_FMT_FLT;
  const int r = swr_alloc_set_opts2(&swr_, &out, fmt, f->sample_rate, &in, AVSampleFormat(f->format), f->sample_rate,
                                    0, nullptr);
  av_channel_layout_uninit(&out);
  if (r < 0 || swr_init(swr_) < 0) {
    // With swr_ null the next frame cannot match the old setup, so configuration is tried again.
    swr_free(&swr_);
    return false;
  }
  dirty_ = false;
  return true;
}

bool PcmConverter::append(const AVFrame* f, std::vector<uint8_t>* out) {
  if (!f || f->nb_samples <= 0 || f->ch_layout.nb_channels <= 0 || !configure(f)) return false;
  const int channels = out_channels(f->ch_layout.nb_channels, downmix_);
  const int bytes = bytes_per_sample(kind_);
  const int wide = kind_ == MR_SAMPLE_S24 ? 4 : bytes;
  const size_t samples = size_t(f->nb_samples) * size_t(channels);
  uint8_t* dst = nullptr;
  const size_t at = out->size();
  if (kind_ == MR_SAMPLE_S24) {
    // libswresample has no packed 24-bit format, so full 32-bit samples land here. A 1024-frame
    // stereo result takes 8192 bytes here and 6144 once packed.
    wide_.resize(samples * 4);
    dst = wide_.data();
  } else {
    out->resize(at + samples * size_t(wide));
    dst = out->data() + at;
  }
  const int got = swr_convert(swr_, &dst, f->nb_samples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (got < 0) {
    // Undoes the growth so the caller's earlier bytes remain unchanged in number.
    if (kind_ != MR_SAMPLE_S24) out->resize(at);
    return false;
  }
  const size_t done = size_t(got) * size_t(channels);
  if (kind_ == MR_SAMPLE_S24) {
    // Keep the top three bytes of each 32-bit sample (little-endian).
    out->resize(at + done * 3);
    uint8_t* o = out->data() + at;
    // Skips the lowest byte: 0x12345678 is stored as 78 56 34 12, and 56 34 12 is kept.
    for (size_t i = 0; i < done; ++i, o += 3) std::memcpy(o, wide_.data() + i * 4 + 1, 3);
  } else {
    out->resize(at + done * size_t(bytes));
  }
  return true;
}

}  // namespace mr
