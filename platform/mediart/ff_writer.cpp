// The profile manager (with its codec list) and the writer over FFmpeg's
// "Windows Media Audio 2" encoder (wmav2) and its ASF muxer.  The writer takes
// 16-bit PCM of the profile's rate and channels and writes a one-stream ASF
// file.  No lossless or variable-bitrate encoder exists here: with
// variable-bitrate enumeration on the codec offers no format.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/mediart/ff_backend.h"
#include "platform/mediart/ff_objects.h"

namespace mr {
namespace {

constexpr char16_t kCodecName[] = u"Windows Media Audio 2";

// The formats offered: every rate and channel count the wmav2 encoder takes,
// each at the bitrates (kbit/s) it encodes there (24 kbit/s and up at every
// rate from 8 to 48 kHz); 16-bit PCM in.
constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr uint16_t kChannels[] = {1, 2};
constexpr uint32_t kKbps[] = {32, 48, 64, 96, 128, 160, 192, 256, 320};
constexpr uint32_t kFormatCount = std::size(kRates) * std::size(kChannels) * std::size(kKbps);

MediaType wma_type(uint32_t rate, uint16_t channels, uint32_t kbps) {
  MediaType t;
  t.major = WMMEDIATYPE_Audio;
  t.subtype = WMMEDIASUBTYPE_Compressed | WAVE_FORMAT_WMAUDIO2;
  t.format_type = WMFORMAT_WaveFormatEx;
  t.wave.tag = WAVE_FORMAT_WMAUDIO2;
  t.wave.channels = channels;
  t.wave.rate = rate;
  t.wave.avg_bytes = kbps * 1000 / 8;
  t.wave.bits = 16;
  return t;
}

MediaType pcm_type(uint32_t rate, uint16_t channels) {
  MediaType t;
  t.major = WMMEDIATYPE_Audio;
  t.subtype = WMMEDIASUBTYPE_PCM;
  t.fixed_size_samples = 1;
  t.format_type = WMFORMAT_WaveFormatEx;
  t.wave.tag = WAVE_FORMAT_PCM;
  t.wave.channels = channels;
  t.wave.rate = rate;
  t.wave.bits = 16;
  t.wave.block_align = uint16_t(channels * 2);
  t.wave.avg_bytes = rate * t.wave.block_align;
  t.sample_size = t.wave.block_align;
  return t;
}

bool have_encoder() { return avcodec_find_encoder(AV_CODEC_ID_WMAV2) != nullptr; }

class ProfileManager final : public IWMProfileManager, public IWMCodecInfo3 {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT QueryInterface(IID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID::Unknown || iid == IID::ProfileManager)
      *out = static_cast<IWMProfileManager*>(this);
    else if (iid == IID::CodecInfo3)
      *out = static_cast<IWMCodecInfo3*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT CreateEmptyProfile(uint32_t version, IWMProfile** profile) override {
    if (!profile) return E_POINTER;
    *profile = version >= 0x00070000 ? new Profile(true) : nullptr;
    return *profile ? S_OK : E_INVALIDARG;
  }
  HRESULT GetCodecInfoCount(uint32_t major, uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = major == WMMEDIATYPE_Audio && have_encoder() ? 1 : 0;
    return S_OK;
  }
  HRESULT GetCodecName(uint32_t major, uint32_t codec, char16_t* name, uint32_t* length) override {
    if (!length) return E_POINTER;
    if (!valid(major, codec)) return E_INVALIDARG;
    const uint32_t need = uint32_t(std::size(kCodecName));
    if (name && *length < need) return *length = need, ASF_E_BUFFERTOOSMALL;
    if (name) std::copy(std::begin(kCodecName), std::end(kCodecName), name);
    *length = need;
    return S_OK;
  }
  HRESULT GetCodecFormatCount(uint32_t major, uint32_t codec, uint32_t* count) override {
    if (!count) return E_POINTER;
    if (!valid(major, codec)) return E_INVALIDARG;
    *count = vbr_ ? 0 : kFormatCount;
    return S_OK;
  }
  HRESULT GetCodecFormat(uint32_t major, uint32_t codec, uint32_t format, IWMStreamConfig** config) override {
    if (!config) return E_POINTER;
    *config = nullptr;
    if (!valid(major, codec) || vbr_ || format >= kFormatCount) return E_INVALIDARG;
    const uint32_t kbps = kKbps[format % std::size(kKbps)];
    const uint16_t ch = kChannels[format / std::size(kKbps) % std::size(kChannels)];
    const uint32_t rate = kRates[format / (std::size(kKbps) * std::size(kChannels))];
    auto* c = new StreamConfig(WMMEDIATYPE_Audio, wma_type(rate, ch, kbps));
    c->SetBitrate(kbps * 1000);
    *config = c;
    return S_OK;
  }
  HRESULT SetCodecEnumerationSetting(uint32_t major, uint32_t codec, const char16_t* name, AttrType type,
                                     const uint8_t* value, uint32_t size) override {
    if (!name) return E_POINTER;
    if (!valid(major, codec)) return E_INVALIDARG;
    const std::string n = to_utf8(name);
    if (n == "_VBRENABLED") vbr_ = setting_word(type, value, size) != 0;
    else if (n == "_PASSESUSED") passes_ = setting_word(type, value, size);
    else return E_INVALIDARG;
    return S_OK;
  }

 private:
  ~ProfileManager() = default;
  bool valid(uint32_t major, uint32_t codec) const { return major == WMMEDIATYPE_Audio && codec == 0 && have_encoder(); }
  std::atomic<uint32_t> refs_{1};
  bool vbr_ = false;
  uint32_t passes_ = 1;
};

class Writer final : public IWMWriter, public IWMHeaderInfo, public IWMWriterPreprocess {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT QueryInterface(IID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID::Unknown || iid == IID::Writer)
      *out = static_cast<IWMWriter*>(this);
    else if (iid == IID::HeaderInfo)
      *out = static_cast<IWMHeaderInfo*>(this);
    else if (iid == IID::WriterPreprocess)
      *out = static_cast<IWMWriterPreprocess*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  HRESULT SetProfile(IWMProfile* profile) override {
    if (!profile) return E_POINTER;
    if (writing()) return NS_E_INVALID_REQUEST;
    have_stream_ = false;
    for (const StreamConfig* s : static_cast<Profile*>(profile)->streams()) {
      const MediaType& t = s->type();
      if (t.major != WMMEDIATYPE_Audio || t.format_type != WMFORMAT_WaveFormatEx || t.wave.tag != WAVE_FORMAT_WMAUDIO2)
        continue;
      rate_ = t.wave.rate;
      channels_ = t.wave.channels;
      bitrate_ = s->bitrate() ? s->bitrate() : t.wave.avg_bytes * 8;
      input_ = pcm_type(rate_, channels_);
      have_stream_ = rate_ && (channels_ == 1 || channels_ == 2) && bitrate_;
      break;
    }
    return have_stream_ ? S_OK : NS_E_INVALID_INPUT_FORMAT;
  }
  HRESULT SetOutputFilename(const char16_t* path) override {
    if (!path) return E_POINTER;
    if (writing()) return NS_E_INVALID_REQUEST;
    path_ = to_utf8(path);
    return S_OK;
  }
  HRESULT GetInputCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = have_stream_ ? 1 : 0;
    return S_OK;
  }
  HRESULT GetInputProps(uint32_t input, IWMInputMediaProps** props) override {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!have_stream_ || input != 0) return E_INVALIDARG;
    *props = new InputProps(input_);
    return S_OK;
  }
  HRESULT SetInputProps(uint32_t input, IWMInputMediaProps* props) override {
    if (!props) return E_POINTER;
    if (!have_stream_ || input != 0 || writing()) return E_INVALIDARG;
    MediaType t;
    props->GetMediaType(&t);
    // 16-bit integer PCM of the stream's own rate and channels: the encoder
    // neither resamples nor remixes.
    const bool pcm = t.wave.tag == WAVE_FORMAT_PCM || (t.wave.tag == WAVE_FORMAT_EXTENSIBLE && t.wave.sub_tag == WAVE_FORMAT_PCM);
    if (t.format_type != WMFORMAT_WaveFormatEx || !pcm || t.wave.bits != 16 || t.wave.rate != rate_ ||
        t.wave.channels != channels_)
      return NS_E_INVALID_INPUT_FORMAT;
    input_ = t;
    return S_OK;
  }

  HRESULT BeginWriting() override {
    if (!have_stream_ || path_.empty() || writing()) return NS_E_INVALID_REQUEST;
    if (avformat_alloc_output_context2(&out_, nullptr, "asf", path_.c_str()) < 0 || !out_) return fail(E_FAIL);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec || !(enc_ = avcodec_alloc_context3(codec))) return fail(E_FAIL);
    enc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc_->sample_rate = int(rate_);
    av_channel_layout_default(&enc_->ch_layout, channels_);
    enc_->bit_rate = bitrate_;
    enc_->time_base = AVRational{1, int(rate_)};
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_, codec, nullptr) < 0) return fail(NS_E_INVALID_INPUT_FORMAT);
    AVStream* st = avformat_new_stream(out_, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc_) < 0) return fail(E_FAIL);
    st->time_base = enc_->time_base;
    for (const auto& [key, value] : tags_) av_dict_set(&out_->metadata, key.c_str(), value.c_str(), 0);
    if (avio_open(&out_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) return fail(NS_E_FILE_OPEN_FAILED);
    if (avformat_write_header(out_, nullptr) < 0) return fail(E_FAIL);
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!pkt_ || !frame_) return fail(E_OUTOFMEMORY);
    frame_size_ = enc_->frame_size > 0 ? enc_->frame_size : 2048;
    queued_.assign(channels_, {});
    next_pts_ = 0;
    return S_OK;
  }

  HRESULT EndWriting() override {
    if (!writing()) return NS_E_INVALID_REQUEST;
    HRESULT hr = S_OK;
    if (!queued_.empty() && !queued_[0].empty()) {
      // The last block, filled with silence to a whole encoder frame.
      for (auto& q : queued_) q.resize(size_t(frame_size_), 0.0f);
      if (!encode_frames()) hr = E_FAIL;
    }
    if (avcodec_send_frame(enc_, nullptr) < 0 || !drain()) hr = E_FAIL;
    if (av_write_trailer(out_) < 0) hr = E_FAIL;
    release();
    return hr;
  }

  HRESULT AllocateSample(uint32_t bytes, INSSBuffer** sample) override {
    if (!sample) return E_POINTER;
    *sample = new Buffer(bytes);
    return S_OK;
  }

  HRESULT WriteSample(uint32_t input, uint64_t /*time: the sample count places it*/, uint32_t,
                      INSSBuffer* sample) override {
    if (!sample) return E_POINTER;
    if (!writing() || input != 0) return NS_E_INVALID_REQUEST;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    sample->GetBufferAndLength(&data, &length);
    const size_t frames = length / (2u * channels_);
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels_; ++c) {
        int16_t s;
        std::memcpy(&s, data + (i * channels_ + size_t(c)) * 2, 2);
        queued_[size_t(c)].push_back(float(s) / 32768.0f);
      }
    return encode_frames() ? S_OK : E_FAIL;
  }

  // ---- IWMHeaderInfo: the tags written at BeginWriting ----
  HRESULT GetAttributeByName(uint16_t*, const char16_t* name, AttrType* type, uint8_t* value,
                             uint16_t* length) override {
    if (!name || !length) return E_POINTER;
    const std::string key = key_for(to_utf8(name));
    for (const auto& [k, v] : tags_)
      if (k == key) {
        const std::u16string w = to_utf16(v);
        return put_attribute(w.c_str(), uint16_t((w.size() + 1) * 2), WMT_TYPE_STRING, type, value, length);
      }
    return ASF_E_NOTFOUND;
  }
  HRESULT SetAttribute(uint16_t stream, const char16_t* name, AttrType type, const uint8_t* value,
                       uint16_t length) override {
    if (!name || (!value && length)) return E_POINTER;
    if (writing() || stream != 0) return NS_E_INVALID_REQUEST;
    std::string text;
    if (type == WMT_TYPE_STRING) {
      // UTF-16 of `length` bytes, NUL optional.
      std::u16string w(length / 2, u'\0');
      if (length >= 2) std::memcpy(w.data(), value, w.size() * 2);
      w.resize(std::char_traits<char16_t>::length(w.c_str()));
      text = to_utf8(w.c_str());
    } else if (type == WMT_TYPE_DWORD || type == WMT_TYPE_WORD || type == WMT_TYPE_BOOL) {
      text = std::to_string(setting_word(type, value, length));
    } else {
      return E_INVALIDARG;
    }
    const std::string key = key_for(to_utf8(name));
    for (auto& [k, v] : tags_)
      if (k == key) return v = text, S_OK;
    tags_.emplace_back(key, text);
    return S_OK;
  }

  HRESULT GetMaxPreprocessingPasses(uint32_t, uint32_t* passes) override {
    if (!passes) return E_POINTER;
    *passes = 0;  // one-pass encoding only
    return S_OK;
  }

 private:
  ~Writer() { release(); }
  bool writing() const { return out_ != nullptr; }
  static std::string key_for(const std::string& attribute) {
    const char* k = metadata_key_for(attribute);
    return k ? k : attribute;
  }

  HRESULT fail(HRESULT hr) {
    release();
    return hr;
  }
  void release() {
    if (out_ && out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
    out_ = nullptr;
    avcodec_free_context(&enc_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    queued_.clear();
  }

  // Encodes every whole frame queued.
  bool encode_frames() {
    while (!queued_.empty() && queued_[0].size() >= size_t(frame_size_)) {
      av_frame_unref(frame_);
      frame_->format = AV_SAMPLE_FMT_FLTP;
      frame_->sample_rate = int(rate_);
      frame_->nb_samples = frame_size_;
      if (av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0)
        return false;
      for (int c = 0; c < channels_; ++c) {
        auto& q = queued_[size_t(c)];
        std::memcpy(frame_->extended_data[c], q.data(), size_t(frame_size_) * sizeof(float));
        q.erase(q.begin(), q.begin() + frame_size_);
      }
      frame_->pts = next_pts_;
      next_pts_ += frame_size_;
      if (avcodec_send_frame(enc_, frame_) < 0 || !drain()) return false;
    }
    return true;
  }

  // Writes every packet the encoder has ready.
  bool drain() {
    for (;;) {
      const int r = avcodec_receive_packet(enc_, pkt_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(pkt_, enc_->time_base, out_->streams[0]->time_base);
      pkt_->stream_index = 0;
      if (av_interleaved_write_frame(out_, pkt_) < 0) return false;
    }
  }

  std::atomic<uint32_t> refs_{1};
  bool have_stream_ = false;
  uint32_t rate_ = 0, bitrate_ = 0;
  uint16_t channels_ = 0;
  MediaType input_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> tags_;  // FFmpeg metadata key, UTF-8 value
  AVFormatContext* out_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  int frame_size_ = 0;
  int64_t next_pts_ = 0;
  std::vector<std::vector<float>> queued_;  // per channel, samples not yet encoded
};

}  // namespace

HRESULT create_writer(IWMWriter** writer) {
  *writer = new Writer();
  return S_OK;
}

HRESULT create_profile_manager(IWMProfileManager** manager) {
  *manager = new ProfileManager();
  return S_OK;
}

}  // namespace mr
