// The MPEG audio frame walk.
#include "plugins/mpeg/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vx::mpeg {
namespace {

constexpr size_t kFirstFrameMinBytes = 156;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void decode_nothing(Decoder*, const uint8_t*, size_t, uint8_t*) {}

void decode_layer1(Decoder* d, const uint8_t* frame, size_t avail, uint8_t* out) {
  layer1_decode_frame(&d->layer12, &d->synth, d->header, frame, avail, out);
}
void decode_layer2(Decoder* d, const uint8_t* frame, size_t avail, uint8_t* out) {
  layer2_decode_frame(&d->layer12, &d->synth, d->header, frame, avail, out);
}
void decode_layer3(Decoder* d, const uint8_t* frame, size_t avail, uint8_t* out) {
  // A frame without the reservoir data it refers to writes silence and still
  // counts as a frame.
  layer3_decode_frame(d->layer3, &d->synth, d->header, frame, d->frame_length, out);
}
// The first frame decoded after parse_first_frame clears the synthesis
// history and, for Layer III, the Layer III state (reservoir, overlap) for the
// first frame's shape, then hands on to its layer's decoding: a stream opened
// only for its information never touches those pages.
void decode_first(Decoder* d, const uint8_t* frame, size_t avail, uint8_t* out) {
  synth_reset(&d->synth);
  switch (d->first_layer) {
    case 1: d->decode = decode_layer1; break;
    case 2: d->decode = decode_layer2; break;
    default:
      layer3_init(d->layer3, d->first_header);
      d->decode = decode_layer3;
      break;
  }
  d->decode(d, frame, avail, out);
}

// The VBR header of a first frame: "Xing", "Info" or "VBRI" right behind the
// side information (or 2 bytes later when a CRC word shifted it).
void read_vbr_header(const FrameHeader& h, const uint8_t* frame, StreamInfo* info) {
  size_t at = 4 + side_info_length(h);
  auto tag_at = [frame](size_t o) {
    const uint8_t* p = frame + o;
    if (std::memcmp(p, "Xing", 4) == 0) return 1;
    if (std::memcmp(p, "Info", 4) == 0) return 2;
    if (std::memcmp(p, "VBRI", 4) == 0) return 3;
    return 0;
  };
  int tag = tag_at(at);
  if (!tag && h.crc) tag = tag_at(at += 2);
  if (tag == 1 || tag == 2) {
    if (tag == 1) info->vbr = 1;
    const uint32_t flags = be32(frame + at + 4);
    // Flag bit 0: a frame count follows; the byte count, table of contents
    // and quality behind it are not used.
    if (flags & 1) {
      info->frame_count = be32(frame + at + 8);
      info->header_flags |= kHasFrameCount;
    }
  } else if (tag == 3) {
    info->vbr = 1;
    info->header_flags |= kHasFrameCount;
    info->frame_count = be32(frame + at + 14);
  }
}

// Bytes behind the last byte read that a frame may still cover: more than the
// longest frame of any layer and rate (Layer II at 8 kHz and 160 kbit/s,
// 2,881 bytes).  A frame starting in them finds no sync, so nothing further
// is ever read.
constexpr uint32_t kCutFrameGuard = 4096;

// Fills `n` bytes at p from the stream.  Behind a short read the guard becomes
// zero, so a cut frame never reads stale data of an earlier block; the rest of
// the buffer is left untouched (a short file does not dirty 128 KiB).
uint32_t fill(FrameWalk* w, uint8_t* p, uint32_t n) {
  uint32_t got = w->st.st_read(w->handle, p, n);
  if (got > n) got = n;
  std::memset(p + got, 0, std::min(n - got, kCutFrameGuard));
  return got;
}

void seek_stream(FrameWalk* w, uint64_t offset) {
  w->st.st_seek(w->handle, uint32_t(offset), uint32_t(offset >> 32), 0);
}

}  // namespace

Decoder* decoder_create(int sample_width) {
  // Default-initialised: the members with initialisers are set, the frame
  // buffers (synthesis output, Layer I/II samples) are left as they come, as
  // every frame writes them before they are read; so a Layer III stream never
  // touches the Layer I/II buffer.
  Decoder* d = new (std::nothrow) Decoder;
  if (!d) return nullptr;
  decoder_set_sample_width(d, sample_width);
  return d;
}

void decoder_destroy(Decoder* d) {
  if (!d) return;
  if (d->layer3) layer3_destroy(d->layer3);
  delete d;
}

bool decoder_set_sample_width(Decoder* d, int sample_width) {
  if (sample_width != 16 && sample_width != 24 && sample_width != 32) return false;
  d->sample_width = sample_width;
  return true;
}

int parse_first_frame(Decoder* d, const uint8_t* bytes, size_t avail, StreamInfo* info) {
  if (avail < kFirstFrameMinBytes) return kTooFewBytes;
  FrameHeader h;
  const int rc = parse_header(bytes, &h);
  if (rc != kOk) return rc;
  d->header = h;
  d->frame_length = frame_length(h);
  d->last_word = 0;

  std::memset(info, 0, sizeof *info);
  read_vbr_header(h, bytes, info);
  info->version = h.version;
  info->layer = h.layer;
  info->sample_rate = sample_rate_hz(h);
  info->bitrate = bitrate_bps(h);
  info->largest_frame = largest_frame_length(h);
  info->channels = uint16_t(channel_count(h));
  info->bits_per_sample = uint16_t(d->sample_width);
  info->out_channels = info->channels;
  info->out_sample_rate = info->sample_rate;
  info->out_bytes_per_frame = samples_per_frame(h) * info->channels * uint32_t(d->sample_width / 8);

  synth_select_converter(&d->synth, d->sample_width);
  d->first_sample_rate = info->sample_rate;
  d->out_bytes_per_frame = info->out_bytes_per_frame;
  d->first_layer = h.layer;
  d->first_version = h.version;

  switch (h.layer) {
    case 1:
      layer1_init(&d->layer12, h);
      break;
    case 2:
      if (layer2_init(&d->layer12, h) != kOk) return kBadHeader;
      break;
    default:
      if (!d->layer3) d->layer3 = layer3_create();
      if (!d->layer3) return kBadHeader;
      d->first_header = h;
      break;
  }
  d->decode = decode_first;
  d->parked = decode_nothing;
  return kOk;
}

int parse_frame(Decoder* d, const uint8_t* bytes, size_t avail, uint8_t* out, FrameRecord* rec) {
  if (avail <= 4) return kTooFewBytes;
  // Constant bit rate streams repeat one header but for the padding bit:
  // d->header and the record stand as the last frame left them, with this
  // frame's padding (4 bytes in Layer I, else 1).
  const uint32_t word = be32(bytes);
  constexpr uint32_t kPaddingBit = 0x200;
  if ((word | kPaddingBit) == d->last_word) {
    const uint8_t padding = (word & kPaddingBit) ? 1 : 0;
    d->header.padding = padding;
    d->frame_length = d->unpadded_length + (d->header.layer == 1 ? 4u : 1u) * padding;
    *rec = d->last_record;
    rec->length = d->frame_length;
    if (d->frame_length > avail) return kFrameTooLong;
    if (d->decode) d->decode(d, bytes, avail, out);
    return kOk;
  }
  FrameHeader h;
  const int rc = parse_header(bytes, &h);
  if (rc != kOk) return rc;
  // The frame buffer holds one frame of the first frame's shape: a frame of
  // another layer, or a Layer III frame of the other frame size, would not fit.
  FrameHeader first = h;
  first.version = d->first_version;
  if (h.layer != d->first_layer || samples_per_frame(h) != samples_per_frame(first)) return kBadHeader;
  d->header = h;
  d->frame_length = frame_length(h);
  rec->length = d->frame_length;
  rec->out_bytes = d->out_bytes_per_frame;
  rec->version = h.version;
  rec->layer = h.layer;
  rec->bitrate = bitrate_bps(h);
  rec->sample_rate = sample_rate_hz(h);
  d->last_word = word | kPaddingBit;
  d->unpadded_length = d->frame_length - (h.layer == 1 ? 4u : 1u) * h.padding;
  d->last_record = *rec;
  if (d->frame_length > avail) return kFrameTooLong;
  if (d->decode) d->decode(d, bytes, avail, out);
  return kOk;
}

void park_decoding(Decoder* d) {
  if (d->parked == decode_nothing) std::swap(d->decode, d->parked);
}

void resume_decoding(Decoder* d) {
  if (d->decode == decode_nothing) std::swap(d->decode, d->parked);
}

// ---- reading an open stream -----------------------------------------------

int walk_open(FrameWalk* w, const StreamTable& st, void* handle, uint64_t audio_start,
              uint64_t audio_length, int sample_width) {
  w->st = st;
  w->handle = handle;
  w->audio_start = audio_start;
  w->audio_length = audio_length;
  w->audio_end = audio_start + audio_length;
  w->position = audio_start;
  w->index = 0;
  // Reading refills once the index passes the guard's distance from the end:
  // with the whole audio in a buffer of audio + guard bytes that happens only
  // after a seek, which sets the index to the buffer's end.
  static_assert(kReadBufferBytes - kRefillIndex == kCutFrameGuard);
  w->buffer_bytes = audio_length < kRefillIndex ? uint32_t(audio_length) + kCutFrameGuard : kReadBufferBytes;
  w->read_buffer = static_cast<uint8_t*>(std::malloc(w->buffer_bytes));
  w->decoder = decoder_create(sample_width);
  if (!w->read_buffer || !w->decoder) {
    walk_close(w);
    return kTooFewBytes;
  }
  seek_stream(w, audio_start);
  const uint32_t got = fill(w, w->read_buffer, w->buffer_bytes);
  const int rc = parse_first_frame(w->decoder, w->read_buffer, got, &w->info);
  if (rc != kOk) {
    walk_close(w);
    return rc;
  }
  return kOk;
}

void walk_close(FrameWalk* w) {
  std::free(w->read_buffer);
  decoder_destroy(w->decoder);
  w->read_buffer = nullptr;
  w->buffer_bytes = 0;
  w->decoder = nullptr;
}

int walk_read(FrameWalk* w, uint8_t* pcm, uint32_t result[2]) {
  uint32_t written = 0, bitrate = 0;
  int end = 0;
  for (int i = 0; i < kFramesPerRead; ++i) {
    if (w->index > w->buffer_bytes - kCutFrameGuard) {
      const uint32_t keep = w->buffer_bytes - w->index;
      std::memmove(w->read_buffer, w->read_buffer + w->index, keep);
      fill(w, w->read_buffer + keep, w->index);
      w->index = 0;
    }
    FrameRecord rec;
    // The largest frame always fits: the index is at most the guard short of
    // the buffer's end here.  Each frame decodes straight into its place in
    // the caller's block (room for kFramesPerRead frames); a frame that is
    // refused is not decoded, so nothing past `written` is touched.
    const int rc =
        parse_frame(w->decoder, w->read_buffer + w->index, w->info.largest_frame, pcm + written, &rec);
    if (rc != kOk) {
      end = 1;
      w->index = 0;
      break;
    }
    w->index += rec.length;
    w->position += rec.length;
    written += rec.out_bytes;
    bitrate = rec.bitrate;
    if (w->position >= w->audio_end) {
      end = 1;
      w->position = w->audio_start;
      w->index = 0;
      break;
    }
  }
  result[0] = written;
  result[1] = bitrate;
  return end;
}

uint64_t walk_seek(FrameWalk* w, uint64_t target) {
  w->position = w->audio_start;
  w->index = w->buffer_bytes;  // the next read refills the whole buffer
  seek_stream(w, w->audio_start);
  const uint32_t got = fill(w, w->read_buffer, w->buffer_bytes);
  // The stream information stays as open found it: other threads may read it
  // while this one seeks.
  StreamInfo again;
  if (parse_first_frame(w->decoder, w->read_buffer, got, &again) != kOk) {
    seek_stream(w, w->audio_start);
    return 0;
  }
  park_decoding(w->decoder);
  const uint64_t frame_bytes = uint64_t(w->info.bits_per_sample / 8) * w->info.channels;
  const uint64_t target_bytes = target * frame_bytes;
  uint64_t walked = 0, out_walked = 0;
  uint8_t head[8];
  seek_stream(w, w->position);
  while (w->st.st_read(w->handle, head, sizeof head) == sizeof head) {
    FrameRecord rec;
    // Decoding is parked: the frame is parsed, nothing is written.
    if (parse_frame(w->decoder, head, w->info.largest_frame, nullptr, &rec) != kOk) break;
    w->position += rec.length;
    walked += rec.length;
    out_walked += rec.out_bytes;
    if (walked >= w->audio_length || out_walked >= target_bytes) break;
    seek_stream(w, w->position);
  }
  seek_stream(w, w->position);
  resume_decoding(w->decoder);
  return frame_bytes ? out_walked / frame_bytes : 0;
}

Duration stream_duration(const StreamInfo& info, uint64_t audio_length) {
  Duration r{0, 0};
  const uint32_t frame_bytes = uint32_t(info.bits_per_sample / 8) * info.channels;
  const uint32_t samples = frame_bytes ? info.out_bytes_per_frame / frame_bytes : 0;
  if (info.vbr && (info.header_flags & kHasFrameCount)) {
    r.frames = uint64_t(info.frame_count) * samples;
    r.seconds = info.sample_rate ? uint32_t(r.frames / info.sample_rate) : 0;
    return r;
  }
  // A VBR header without a frame count falls back to the constant bit rate
  // estimate rather than an unknown length.
  if (info.bitrate == 0) return r;
  r.seconds = uint32_t((audio_length * 8 + info.bitrate / 2) / info.bitrate);
  r.frames = audio_length * 8 * info.sample_rate / info.bitrate;
  return r;
}

}  // namespace vx::mpeg
