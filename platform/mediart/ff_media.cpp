/*
 * Turns libavformat and libavcodec state into what the reader and the decoder need. A caller opens
 * a decoder for a chosen stream, asks which sample kind suits it, and builds wave formats for the
 * PCM and for the coded data. Nothing is kept between calls, but the opened decoder belongs to the
 * caller.
 */
#include "platform/mediart/ff_media.h"

#include "platform/mediart/ff_pcm.h"

namespace mr {

AVCodecContext* open_decoder(AVFormatContext* fmt, int index) {
  if (!fmt || index < 0 || unsigned(index) >= fmt->nb_streams) return nullptr;
  const AVStream* st = fmt->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  if (!dec) return nullptr;
  // The parameters must be copied in before avcodec_open2, because raw codecs get their setup data
  // and layout from them.
  if (avcodec_parameters_to_context(dec, st->codecpar) < 0) {
    avcodec_free_context(&dec);
    return nullptr;
  }
  dec->pkt_timebase = st->time_base;
  // A decoder that opens without a rate or channels is refused too, as callers size blocks and
  // rescale times with these values.
  if (avcodec_open2(dec, codec, nullptr) < 0 || dec->sample_rate <= 0 || dec->ch_layout.nb_channels <= 0) {
    avcodec_free_context(&dec);
    return nullptr;
  }
  return dec;
}

uint32_t sample_kind_for(const AVCodecContext* dec, bool float_ok) {
  const AVSampleFormat f = dec->sample_fmt;
  const bool is_float = f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_FLTP || f == AV_SAMPLE_FMT_DBL ||
                        f == AV_SAMPLE_FMT_DBLP;
  const bool wide_int = f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_S32P;
  // Integer samples held in 32 bits count as wide only if the codec reports more than 16
  // significant bits; 16 or an unreported 0 falls through to 16-bit output.
  if (wide_int && dec->bits_per_raw_sample > 16) return MR_SAMPLE_S24;
  if (is_float) {
    if (float_ok) return MR_SAMPLE_F32;
    if (dec->bits_per_coded_sample > 16 || dec->bits_per_raw_sample > 16) return MR_SAMPLE_S24;
  }
  return MR_SAMPLE_S16;
}

WaveFormat pcm_wave(uint32_t rate, int channels, uint32_t kind, uint32_t mask) {
  WaveFormat w;
  const int bytes = PcmConverter::bytes_per_sample(kind);
  // Six channels of 16-bit at 48000 Hz give a 12-byte block, 576000 bytes per second and the
  // extensible form; 16-bit stereo keeps the plain tag and a zero mask.
  const bool extensible = channels > 2 || bytes > 2;
  w.sub_tag = kind == MR_SAMPLE_F32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  w.tag = extensible ? uint16_t(WAVE_FORMAT_EXTENSIBLE) : w.sub_tag;
  w.channels = uint16_t(channels);
  w.rate = rate;
  w.block_align = uint16_t(channels * bytes);
  w.avg_bytes = rate * w.block_align;
  w.bits = uint16_t(bytes * 8);
  w.extra_size = extensible ? 22 : 0;
  w.valid_bits = extensible ? w.bits : 0;
  w.channel_mask = extensible ? mask : 0;
  return w;
}

WaveFormat coded_wave(const AVCodecParameters* par) {
  // Registered wave format tags of the codecs a Windows Media file carries.
  static const struct { AVCodecID id; uint16_t tag; } kTags[] = {
      {AV_CODEC_ID_WMAV1, WAVE_FORMAT_WMAUDIO1},   {AV_CODEC_ID_WMAV2, WAVE_FORMAT_WMAUDIO2},
      {AV_CODEC_ID_WMAPRO, WAVE_FORMAT_WMAUDIO3},  {AV_CODEC_ID_WMALOSSLESS, WAVE_FORMAT_WMAUDIO_LOSSLESS},
      {AV_CODEC_ID_WMAVOICE, WAVE_FORMAT_WMAVOICE9}, {AV_CODEC_ID_PCM_S16LE, WAVE_FORMAT_PCM}};
  WaveFormat w;
  w.tag = uint16_t(par->codec_tag);
  // Zero means the container gave no tag, and a value above 16 bits cannot be a wave tag, so the
  // codec id decides.
  if (!w.tag || par->codec_tag > 0xFFFF)
    for (const auto& t : kTags)
      if (t.id == par->codec_id) w.tag = t.tag;
  w.channels = uint16_t(par->ch_layout.nb_channels);
  w.rate = uint32_t(par->sample_rate);
  w.avg_bytes = uint32_t(par->bit_rate / 8);
  w.block_align = uint16_t(par->block_align);
  w.bits = uint16_t(par->bits_per_coded_sample ? par->bits_per_coded_sample : 16);
  return w;
}

std::string codec_name(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d && d->long_name ? d->long_name : d && d->name ? d->name : "";
}

const char* metadata_value(const AVFormatContext* fmt, int index, const char* key) {
  if (!fmt || !key) return nullptr;
  // The file's own tags win over the stream's. The returned text stays owned by the dictionary, so
  // it must be copied before the input is closed.
  if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, key, nullptr, 0)) return e->value;
  if (index >= 0 && unsigned(index) < fmt->nb_streams)
    if (const AVDictionaryEntry* e = av_dict_get(fmt->streams[index]->metadata, key, nullptr, 0)) return e->value;
  return nullptr;
}

}  // namespace mr
