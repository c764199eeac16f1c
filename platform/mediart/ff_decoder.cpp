// The decoder for elementary streams and whole files: FFmpeg's decoders for
// the formats the player does not decode itself (AAC, AC-3, DTS, FLAC, Vorbis,
// Opus).  Elementary streams are read through the caller's byte source (a
// stream plug-in's table) with the raw demuxer of their type; files are
// opened by path.  Output: the codec's own width for integer codecs (16-bit,
// or 24-bit where the source has more than 16 bits), 32-bit float for the
// codecs that decode in float.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "platform/mediart/ff_backend.h"
#include "platform/mediart/ff_media.h"
#include "platform/mediart/ff_objects.h"
#include "platform/mediart/ff_pcm.h"

namespace mr {
namespace {

constexpr uint32_t kMaxFrames = 4096;  // most frames one Decode delivers
constexpr int kIoBufferBytes = 32768;
// Frames one ADTS frame of AAC carries (AAC-LC; the stream plug-ins cut one
// access unit per chunk).
constexpr uint64_t kAacFrameSamples = 1024;

struct StreamType { const char* name; const char* demuxer; };
// Stream type names of the stream plug-ins and FFmpeg's raw demuxer for each.
constexpr StreamType kStreamTypes[] = {{"aac", "aac"}, {"ac3", "ac3"}, {"dts", "dts"}};

class Decoder final : public IMRDecoder {
  MR_REFCOUNTED
 public:
  HRESULT QueryInterface(IID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID::Unknown || iid == IID::Decoder) return answer(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT SetDownmix(int32_t stereo) override {
    if (fmt_) return NS_E_INVALID_REQUEST;
    downmix_ = stereo != 0;
    return S_OK;
  }

  HRESULT SetChunkSizes(const uint32_t* sizes, uint32_t count) override {
    if (!sizes && count) return E_POINTER;
    if (fmt_) return NS_E_INVALID_REQUEST;
    frame_offsets_.assign(1, 0);
    for (uint32_t i = 0; i < count; ++i) frame_offsets_.push_back(frame_offsets_.back() + sizes[i]);
    if (count == 0) frame_offsets_.clear();
    return S_OK;
  }

  HRESULT OpenFile(const char* path) override {
    if (!path) return E_POINTER;
    if (fmt_) return NS_E_INVALID_REQUEST;
    if (avformat_open_input(&fmt_, path, nullptr, nullptr) < 0) {
      fmt_ = nullptr;
      return NS_E_FILE_OPEN_FAILED;
    }
    return finish_open();
  }

  HRESULT OpenStream(const char* type_name, const ByteSource* source) override {
    if (!type_name || !source || !source->read) return E_POINTER;
    if (fmt_) return NS_E_INVALID_REQUEST;
    const AVInputFormat* demuxer = nullptr;
    for (const StreamType& t : kStreamTypes)
      if (!std::strcmp(type_name, t.name)) demuxer = av_find_input_format(t.demuxer);
    if (!demuxer) return NS_E_INVALID_INPUT_FORMAT;
    source_ = *source;
    stream_type_ = type_name;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return E_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &Decoder::io_read, nullptr,
                             source->seek ? &Decoder::io_seek : nullptr);
    if (!io_ || !(fmt_ = avformat_alloc_context())) {
      if (!io_) av_free(buffer);
      close();
      return E_OUTOFMEMORY;
    }
    fmt_->pb = io_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt_, nullptr, demuxer, nullptr) < 0) {
      fmt_ = nullptr;  // freed by avformat_open_input
      close();
      return NS_E_INVALID_INPUT_FORMAT;
    }
    return finish_open();
  }

  HRESULT GetFormat(DecodedFormat* f) override {
    if (!f) return E_POINTER;
    if (!dec_) return NS_E_INVALID_REQUEST;
    *f = format_;
    return S_OK;
  }

  HRESULT GetTag(const char* key, char* value, uint32_t size) override {
    if (!key || !value || !size) return E_POINTER;
    if (!fmt_) return NS_E_INVALID_REQUEST;
    const char* text = metadata_value(fmt_, audio_, key);
    if (!text) return ASF_E_NOTFOUND;
    copy_utf8(text, value, size);
    return S_OK;
  }

  HRESULT Decode(uint8_t* pcm, uint32_t capacity, uint32_t* frames, uint32_t* bitrate) override {
    if (!pcm || !frames) return E_POINTER;
    *frames = 0;
    if (!dec_) return NS_E_INVALID_REQUEST;
    while (pending_at_ >= pending_.size() && !ended_) {
      pending_.clear();
      pending_at_ = 0;
      decode_step();
    }
    if (pending_at_ >= pending_.size()) return NS_E_NO_MORE_SAMPLES;
    const uint32_t block = bytes_per_frame();
    const uint32_t most = std::min(capacity / block, format_.max_frames);
    if (!most) return E_INVALIDARG;
    const uint32_t n = uint32_t(std::min<size_t>((pending_.size() - pending_at_) / block, most));
    std::memcpy(pcm, pending_.data() + pending_at_, size_t(n) * block);
    pending_at_ += size_t(n) * block;
    *frames = n;
    if (bitrate) *bitrate = recent_bitrate();
    return S_OK;
  }

  HRESULT Seek(uint64_t frame, uint64_t* reached) override {
    if (!dec_) return NS_E_INVALID_REQUEST;
    if (!format_.seekable) return E_FAIL;
    if (format_.frames && frame > format_.frames) frame = format_.frames;
    const uint64_t at = io_ ? seek_stream(frame) : seek_file(frame);
    if (at == UINT64_MAX) return E_FAIL;
    avcodec_flush_buffers(dec_);
    pending_.clear();
    pending_at_ = 0;
    draining_ = ended_ = false;
    if (reached) *reached = at;
    return S_OK;
  }

 private:
  ~Decoder() { close(); }

  void close() {
    avcodec_free_context(&dec_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avformat_close_input(&fmt_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  uint32_t bytes_per_frame() const { return uint32_t(format_.channels) * (format_.bits / 8u); }

  HRESULT finish_open() {
    fmt_->probesize = std::max<int64_t>(fmt_->probesize, 1 << 20);
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return close(), NS_E_INVALID_INPUT_FORMAT;
    audio_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio_ < 0 || !(dec_ = open_decoder(fmt_, audio_))) return close(), NS_E_INVALID_INPUT_FORMAT;
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!pkt_ || !frame_) return close(), E_OUTOFMEMORY;
    const AVStream* st = fmt_->streams[audio_];
    const uint32_t kind = sample_kind_for(dec_, true);
    converter_.set_output(kind, downmix_);
    DecodedFormat& f = format_;
    f.rate = uint32_t(dec_->sample_rate);
    f.source_channels = uint16_t(dec_->ch_layout.nb_channels);
    f.channels = uint16_t(PcmConverter::out_channels(f.source_channels, downmix_));
    f.kind = kind;
    f.bits = uint16_t(PcmConverter::bytes_per_sample(kind) * 8);
    f.channel_mask = PcmConverter::speaker_mask(dec_->ch_layout, f.source_channels, downmix_);
    f.max_frames = kMaxFrames;
    const AVCodecID id = st->codecpar->codec_id;
    f.vbr = id != AV_CODEC_ID_AC3 && id != AV_CODEC_ID_DTS;  // AC-3 and DTS are constant-bitrate
    const int64_t rate = fmt_->bit_rate > 0 ? fmt_->bit_rate : st->codecpar->bit_rate;
    f.bitrate = uint32_t(std::clamp<int64_t>(rate, 0, 0xFFFFFFFF));
    copy_utf8(codec_name(id), f.codec, sizeof f.codec);
    if (io_) {
      measure_stream();
    } else {
      if (fmt_->duration > 0 && fmt_->duration != AV_NOPTS_VALUE)
        f.frames = uint64_t(av_rescale(fmt_->duration, f.rate, AV_TIME_BASE));
      f.seekable = fmt_->pb && (fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL) && f.frames > 0;
    }
    return S_OK;
  }

  // Length and frame positions of an elementary stream: AAC from its frame
  // count (one ADTS frame per chunk), AC-3 and DTS from their constant
  // frame size.
  void measure_stream() {
    DecodedFormat& f = format_;
    if (stream_type_ == "aac" && !frame_offsets_.empty()) {
      f.frames = uint64_t(frame_offsets_.size() - 1) * kAacFrameSamples;
    } else if (source_.length && st_frame_bytes() && st_frame_samples()) {
      f.frames = source_.length / st_frame_bytes() * st_frame_samples();
    }
    if (f.frames && !f.bitrate) f.bitrate = uint32_t(uint64_t(source_.length) * 8 * f.rate / f.frames);
    f.seekable = source_.seek && f.frames > 0;
  }
  // Bytes of one frame of a constant-bitrate stream: the size of its first
  // packet, which is held back and decoded first.
  uint64_t st_frame_bytes() {
    if (!frame_bytes_ && !held_ && av_read_frame(fmt_, pkt_) >= 0) {
      held_ = true;
      if (pkt_->stream_index == audio_) frame_bytes_ = uint64_t(std::max(pkt_->size, 0));
    }
    return frame_bytes_;
  }
  // Samples of one frame: the first decoded frame's (kept for delivery).
  uint64_t st_frame_samples() {
    for (int steps = 0; !frame_samples_ && !ended_ && steps < 256; ++steps) decode_step();
    return frame_samples_;
  }

  uint64_t seek_stream(uint64_t frame) {
    uint64_t offset = 0, at = 0;
    if (stream_type_ == "aac" && !frame_offsets_.empty()) {
      const uint64_t k = std::min<uint64_t>(frame / kAacFrameSamples, frame_offsets_.size() - 1);
      offset = frame_offsets_[k];
      at = k * kAacFrameSamples;
    } else {
      const uint64_t bytes = st_frame_bytes(), samples = st_frame_samples();
      if (!bytes || !samples) return UINT64_MAX;
      const uint64_t k = frame / samples;
      offset = k * bytes;
      at = k * samples;
    }
    if (avformat_seek_file(fmt_, -1, INT64_MIN, int64_t(offset), INT64_MAX, AVSEEK_FLAG_BYTE) < 0 &&
        av_seek_frame(fmt_, -1, int64_t(offset), AVSEEK_FLAG_BYTE) < 0)
      return UINT64_MAX;
    if (held_) av_packet_unref(pkt_);
    held_ = false;
    skip_to_ = position_ = at;
    anchor_ = false;
    return at;
  }

  uint64_t seek_file(uint64_t frame) {
    const AVStream* st = fmt_->streams[audio_];
    const int64_t ts = av_rescale_q(int64_t(frame), AVRational{1, int(format_.rate)}, st->time_base);
    if (av_seek_frame(fmt_, audio_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(fmt_, audio_, INT64_MIN, ts, ts, 0) < 0)
      return UINT64_MAX;
    if (held_) av_packet_unref(pkt_);
    held_ = false;
    skip_to_ = position_ = frame;
    anchor_ = true;  // the first packet read places the decode
    return frame;
  }

  // One step of the decode loop; damaged packets and frames are skipped.
  void decode_step() {
    int r = avcodec_receive_frame(dec_, frame_);
    if (r == 0) {
      take_frame();
      av_frame_unref(frame_);
      return;
    }
    if (r == AVERROR_EOF || draining_) {
      ended_ = true;
      return;
    }
    r = held_ ? 0 : av_read_frame(fmt_, pkt_);
    held_ = false;
    if (r < 0) {
      avcodec_send_packet(dec_, nullptr);
      draining_ = true;
      return;
    }
    if (pkt_->stream_index == audio_) {
      if (anchor_ && pkt_->pts != AV_NOPTS_VALUE) {
        const int64_t at = av_rescale_q(pkt_->pts, fmt_->streams[audio_]->time_base, AVRational{1, int(format_.rate)});
        position_ = uint64_t(std::max<int64_t>(at, 0));
        anchor_ = false;
      }
      recent_bytes_ += uint64_t(pkt_->size);
      avcodec_send_packet(dec_, pkt_);
    }
    av_packet_unref(pkt_);
  }

  void take_frame() {
    // A frame whose layout changed mid-stream (a damaged header) is dropped:
    // the player's format is fixed at open.
    if (frame_->ch_layout.nb_channels != format_.source_channels || frame_->sample_rate != int(format_.rate)) return;
    if (!frame_samples_) frame_samples_ = uint64_t(frame_->nb_samples);
    const uint64_t start = position_;
    position_ += uint64_t(frame_->nb_samples);
    recent_frames_ += uint64_t(frame_->nb_samples);
    if (!converter_.append(frame_, &pending_)) return;
    if (skip_to_ > start) {
      const uint32_t block = bytes_per_frame();
      const uint64_t drop = std::min<uint64_t>(skip_to_ - start, pending_.size() / block);
      pending_at_ = size_t(drop) * block;
    }
  }

  uint32_t recent_bitrate() {
    if (recent_frames_ < format_.rate / 4) return format_.bitrate;  // too little to measure
    const uint64_t b = recent_bytes_ * 8 * format_.rate / recent_frames_;
    recent_bytes_ = recent_frames_ = 0;
    return uint32_t(std::min<uint64_t>(b, 0xFFFFFFFF));
  }

  static int io_read(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<Decoder*>(opaque);
    const uint32_t n = d->source_.read(d->source_.ctx, buffer, uint32_t(std::max(size, 0)));
    d->io_position_ += n;
    return n ? int(n) : AVERROR_EOF;
  }
  static int64_t io_seek(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<Decoder*>(opaque);
    const uint64_t length = d->source_.length;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return length ? int64_t(length) : -1;
      case SEEK_SET: break;
      case SEEK_CUR: offset += int64_t(d->io_position_); break;
      case SEEK_END: if (!length) return -1; offset += int64_t(length); break;
      default: return -1;
    }
    if (offset < 0 || !d->source_.seek(d->source_.ctx, uint64_t(offset))) return -1;
    d->io_position_ = uint64_t(offset);
    return offset;
  }

  AVFormatContext* fmt_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  PcmConverter converter_;
  ByteSource source_;
  uint64_t io_position_ = 0;
  uint64_t frame_bytes_ = 0;    // constant-bitrate streams: bytes per frame
  uint64_t frame_samples_ = 0;  // samples of the first decoded frame
  bool held_ = false;         // pkt_ holds a packet read ahead, not yet sent
  std::string stream_type_;
  std::vector<uint64_t> frame_offsets_;
  int audio_ = -1;
  bool downmix_ = false;
  DecodedFormat format_;
  std::vector<uint8_t> pending_;
  size_t pending_at_ = 0;
  uint64_t position_ = 0, skip_to_ = 0;
  bool anchor_ = false, draining_ = false, ended_ = false;
  uint64_t recent_bytes_ = 0, recent_frames_ = 0;  // for the bitrate of the latest decodes
};

}  // namespace

HRESULT create_decoder(IMRDecoder** decoder) {
  *decoder = new Decoder();
  return S_OK;
}

}  // namespace mr
