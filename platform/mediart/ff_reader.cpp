// The synchronous reader over libavformat/libavcodec: opens a file by path,
// answers its profile, header attributes and codec list, and delivers the
// first decodable audio stream as PCM samples of at most the size it reports
// from GetMaxOutputSampleSize.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mediart/ff_backend.h"
#include "platform/mediart/ff_media.h"
#include "platform/mediart/ff_objects.h"
#include "platform/mediart/ff_pcm.h"

namespace mr {
namespace {

// Times at the interface are in 100 ns units, while positions inside the reader are frame numbers
// at the decoder's sample rate.
constexpr uint64_t k100nsPerSecond = 10000000;
// Frames of one delivered sample when the codec does not say (WMA frames are
// 2048 samples at most at 44.1/48 kHz).
constexpr uint32_t kDefaultSampleFrames = 2048;

// Open builds the profile and output list and picks one audio stream to decode. GetNextSample then
// runs decode_step until pending_ holds PCM: packets go to the decoder, take_frame numbers each
// decoded frame and converter_ appends its samples. SetRange moves this pipeline to a new
// position, and Close returns it to the unopened state. Nothing here locks, so apart from the
// atomic reference count the calls must not overlap.
class Reader final : public IWMSyncReader2, public IWMHeaderInfo2 {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT QueryInterface(IID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    switch (iid) {
      case IID::Unknown: case IID::SyncReader: case IID::SyncReader2:
        *out = static_cast<IWMSyncReader2*>(this);
        break;
      case IID::HeaderInfo: case IID::HeaderInfo2:
        *out = static_cast<IWMHeaderInfo2*>(this);
        break;
      case IID::Profile:
        // The profile is a separate object with its own count, hence the early return without a
        // reference on the reader. A caller may keep it after Close.
        if (!profile_) return NS_E_INVALID_REQUEST;
        return answer(profile_, out);
      default:
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // ---- IWMSyncReader ----
  HRESULT Open(const char16_t* path) override {
    if (!path) return E_POINTER;
    // Drops whatever was open before, so one reader can open several files in turn.
    Close();
    const std::string p = to_utf8(path);
    if (avformat_open_input(&fmt_, p.c_str(), nullptr, nullptr) < 0) {
      fmt_ = nullptr;
      return NS_E_FILE_OPEN_FAILED;
    }
    if (avformat_find_stream_info(fmt_, nullptr) < 0) {
      Close();
      return NS_E_INVALID_INPUT_FORMAT;
    }
    // Not editable, so callers cannot add or replace streams; the loop below fills it through
    // add(), which does not check that flag.
    profile_ = new Profile(false);
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      const AVCodecParameters* par = fmt_->streams[i]->codecpar;
      const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO, video = par->codec_type == AVMEDIA_TYPE_VIDEO;
      // Other stream types get no output, so output numbers and container indexes can differ. With
      // video at 0, data at 1 and audio at 2, outputs_ is {0, 2}, audio_ becomes 2 and
      // audio_output_ becomes 1.
      if (!audio && !video) continue;
      MediaType t;
      t.major = audio ? WMMEDIATYPE_Audio : WMMEDIATYPE_Video;
      if (audio) {
        t.format_type = WMFORMAT_WaveFormatEx;
        t.wave = coded_wave(par);
        t.subtype = WMMEDIASUBTYPE_Compressed | t.wave.tag;
      }
      auto* c = new StreamConfig(t.major, t);
      c->SetStreamNumber(stream_number(int(i)));
      // A negative rate would turn into a huge unsigned value, so it is clamped to 0.
      c->SetBitrate(uint32_t(std::max<int64_t>(par->bit_rate, 0)));
      profile_->add(c);
      outputs_.push_back(int(i));
      // The first audio stream whose decoder opens wins. If one fails the next is tried, and the
      // rest stay listed in the profile and outputs without being decoded.
      if (audio && audio_ < 0 && (dec_ = open_decoder(fmt_, int(i)))) {
        audio_ = int(i);
        audio_output_ = int(outputs_.size()) - 1;
      }
    }
    // A file without a decodable audio stream still opens: profile and attributes can be read, and
    // GetNextSample reports no more samples.
    if (dec_) {
      kind_ = sample_kind_for(dec_, false);
      source_channels_ = dec_->ch_layout.nb_channels;
      // Starts with at most two channels; a caller that wants all source channels asks for them
      // through SetOutputProps.
      out_channels_ = std::min(source_channels_, 2);
      converter_.set_output(kind_, out_channels_ != source_channels_);
      // Either place may leave the frame size at 0, so the larger one is used, and the default
      // when neither is known.
      const int frame_size = std::max(dec_->frame_size, fmt_->streams[audio_]->codecpar->frame_size);
      sample_frames_ = frame_size > 0 ? uint32_t(frame_size) : kDefaultSampleFrames;
      pkt_ = av_packet_alloc();
      frame_ = av_frame_alloc();
      if (!pkt_ || !frame_) {
        Close();
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  // Also serves Open, its failure paths and the destructor, so it must work on a partly opened or
  // already closed reader. The FFmpeg free calls accept null pointers and reset them. Stream
  // selection and discrete output return to their defaults here.
  HRESULT Close() override {
    avcodec_free_context(&dec_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avformat_close_input(&fmt_);
    if (profile_) profile_->Release();
    profile_ = nullptr;
    outputs_.clear();
    audio_ = audio_output_ = -1;
    pending_.clear();
    pending_at_ = 0;
    position_ = skip_to_ = 0;
    anchor_ = draining_ = ended_ = started_ = false;
    discrete_ = false;
    audio_selected_ = true;
    return S_OK;
  }

  HRESULT SetRange(uint64_t start, int64_t /*duration: always to the end here*/) override {
    if (!fmt_) return NS_E_INVALID_REQUEST;
    if (!dec_) return S_OK;
    if (!started_ && start == 0) return S_OK;  // already at the start
    const AVStream* st = fmt_->streams[audio_];
    // The product is formed in 128 bits so a large start time cannot overflow. For 1.5 s at 44100
    // Hz, 15000000 * 44100 / 10000000 gives frame 66150.
    const uint64_t target = uint64_t((__int128)start * dec_->sample_rate / k100nsPerSecond);
    // Dividing by 10 turns 100 ns units into microseconds, which are then rescaled to the stream's
    // time base.
    const int64_t ts = av_rescale_q(int64_t(start / 10), AVRational{1, 1000000}, st->time_base);
    // Seeking backward lands at or before the target, and take_frame drops the surplus in front of
    // it.
    int r = av_seek_frame(fmt_, audio_, ts, AVSEEK_FLAG_BACKWARD);
    // The fallback seeks with stream -1, where time stamps are in microseconds. The target is also
    // the upper limit, so it cannot land later.
    if (r < 0) r = avformat_seek_file(fmt_, -1, INT64_MIN, int64_t(start / 10), int64_t(start / 10), 0);
    if (r < 0) return E_FAIL;
    // Removes frames and overlap left from the old position, and takes the decoder out of draining
    // so it accepts packets again after the end was reached.
    avcodec_flush_buffers(dec_);
    pending_.clear();
    pending_at_ = 0;
    draining_ = ended_ = false;
    // The position is provisional: decode_step replaces it with the time of the first stamped
    // audio packet. If no packet has a stamp, decoding is taken to resume at the target and
    // nothing is dropped.
    skip_to_ = position_ = target;
    anchor_ = true;
    return S_OK;
  }

  HRESULT GetNextSample(uint16_t /*stream: any*/, INSSBuffer** sample, uint64_t* time, uint64_t* duration,
                        uint32_t* flags, uint32_t* output, uint16_t* stream_number) override {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!fmt_) return NS_E_INVALID_REQUEST;
    if (!dec_ || !audio_selected_) return NS_E_NO_MORE_SAMPLES;
    started_ = true;
    // One step may yield nothing, such as a packet sent or a frame lying wholly before the seek
    // target, so this repeats until there are bytes or the end. Clearing first matters: take_frame
    // sets pending_frame_ and pending_at_ as if its frame were the only content.
    while (pending_at_ >= pending_.size() && !ended_) {
      pending_.clear();
      pending_at_ = 0;
      decode_step();
    }
    if (pending_at_ >= pending_.size()) return NS_E_NO_MORE_SAMPLES;
    const uint32_t block = uint32_t(out_channels_ * PcmConverter::bytes_per_sample(kind_));
    // Bounded by the size GetMaxOutputSampleSize reports. A longer decoded frame is delivered in
    // several pieces, each a whole number of blocks.
    const uint32_t n = uint32_t(std::min<size_t>(pending_.size() - pending_at_, size_t(sample_frames_) * block));
    auto* b = new Buffer(n);
    std::memcpy(b->bytes().data(), pending_.data() + pending_at_, n);
    b->SetLength(n);
    const uint64_t rate = uint64_t(dec_->sample_rate);
    // Computed from the frame number rather than by adding up durations, so rounding does not
    // build up. At 44100 Hz, 2048 frames last 464399 units; frame 24576 gets 5572789, where twelve
    // summed durations would give 5572788.
    if (time) *time = uint64_t((__int128)pending_frame_ * k100nsPerSecond / rate);
    if (duration) *duration = uint64_t((__int128)(n / block) * k100nsPerSecond / rate);
    if (flags) *flags = 0;
    if (output) *output = uint32_t(audio_output_);
    if (stream_number) *stream_number = stream_number_of(audio_);
    pending_at_ += n;
    pending_frame_ += n / block;
    *sample = b;
    return S_OK;
  }

  HRESULT SetStreamsSelected(uint16_t count, const uint16_t* streams, const StreamSelection* selections) override {
    if (!fmt_) return NS_E_INVALID_REQUEST;
    if (count && (!streams || !selections)) return E_POINTER;
    // Only the entry for the decoded audio stream has an effect; other numbers are accepted and
    // ignored. Any selection other than WMT_OFF counts as on.
    for (uint16_t i = 0; i < count; ++i)
      if (audio_ >= 0 && streams[i] == stream_number_of(audio_)) audio_selected_ = selections[i] != WMT_OFF;
    return S_OK;
  }

  HRESULT SetReadStreamSamples(uint16_t stream, int32_t compressed) override {
    if (!fmt_) return NS_E_INVALID_REQUEST;
    return compressed ? NS_E_INVALID_REQUEST : S_OK;  // only decoded samples are offered
  }

  HRESULT GetOutputCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    if (!fmt_) return NS_E_INVALID_REQUEST;
    *count = uint32_t(outputs_.size());
    return S_OK;
  }

  HRESULT GetOutputProps(uint32_t output, IWMOutputMediaProps** props) override {
    return make_props(output, out_channels_, props);
  }

  HRESULT SetOutputProps(uint32_t output, IWMOutputMediaProps* props) override {
    if (!props) return E_POINTER;
    if (!fmt_ || output >= outputs_.size()) return E_INVALIDARG;
    // Outputs that are not decoded accept any properties without storing them.
    if (int(output) != audio_output_) return S_OK;
    MediaType t;
    props->GetMediaType(&t);
    const int ch = t.wave.channels;
    // The value 99 marks an unsupported bit depth and is rejected below, before any state changes.
    const uint32_t kind = t.wave.bits == 24 ? uint32_t(MR_SAMPLE_S24) : t.wave.bits == 16 ? uint32_t(MR_SAMPLE_S16) : 99u;
    // All channels, or a fold to stereo/mono of the source; 16 or 24 bits.
    if (t.format_type != WMFORMAT_WaveFormatEx || kind == 99 ||
        (ch != source_channels_ && !(ch == std::min(source_channels_, 2))))
      return NS_E_INVALID_INPUT_FORMAT;
    kind_ = kind;
    out_channels_ = ch;
    converter_.set_output(kind_, out_channels_ != source_channels_);
    // Undelivered bytes are in the old sample format, and the new block size would split them
    // wrongly. They are dropped, and delivery continues with the next decoded frame.
    pending_.clear();
    pending_at_ = 0;
    return S_OK;
  }

  HRESULT GetOutputFormatCount(uint32_t output, uint32_t* count) override {
    if (!count) return E_POINTER;
    if (!fmt_ || output >= outputs_.size()) return E_INVALIDARG;
    *count = int(output) == audio_output_ ? 1 : 0;
    return S_OK;
  }

  HRESULT GetOutputFormat(uint32_t output, uint32_t format, IWMOutputMediaProps** props) override {
    if (format != 0) return E_INVALIDARG;
    // With discrete output on, the format of every channel; else the fold.
    return make_props(output, discrete_ ? source_channels_ : std::min(source_channels_, 2), props);
  }

  HRESULT SetOutputSetting(uint32_t output, const char16_t* name, AttrType type, const uint8_t* value,
                           uint16_t length) override {
    if (!name) return E_POINTER;
    if (!fmt_ || output >= outputs_.size()) return E_INVALIDARG;
    const std::string n = to_utf8(name);
    // This changes only which format GetOutputFormat offers; delivered samples change once that
    // format is passed to SetOutputProps.
    if (n == "EnableDiscreteOutput") {
      discrete_ = setting_word(type, value, length) != 0;
    } else if (n == "SpeakerConfig") {
      speaker_config_ = setting_word(type, value, length);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  // Depends on the current format, so ask again after SetOutputProps. With 2048 frames, 16-bit
  // stereo gives 8192 bytes and six 24-bit channels give 36864.
  HRESULT GetMaxOutputSampleSize(uint32_t output, uint32_t* bytes) override {
    if (!bytes) return E_POINTER;
    if (!fmt_ || int(output) != audio_output_) return E_INVALIDARG;
    *bytes = sample_frames_ * uint32_t(out_channels_ * PcmConverter::bytes_per_sample(kind_));
    return S_OK;
  }

  // ---- IWMHeaderInfo ----
  HRESULT GetAttributeByName(uint16_t* stream, const char16_t* name, AttrType* type, uint8_t* value,
                             uint16_t* length) override {
    if (!name || !length) return E_POINTER;
    if (!fmt_) return NS_E_INVALID_REQUEST;
    const std::string n = to_utf8(name);
    if (n == "Duration") {
      if (fmt_->duration == AV_NOPTS_VALUE || fmt_->duration <= 0) return ASF_E_NOTFOUND;
      const uint64_t d = uint64_t(fmt_->duration) * 10;  // microseconds to 100 ns
      return put_attribute(&d, 8, WMT_TYPE_QWORD, type, value, length);
    }
    if (n == "Seekable") {
      // Kept in 32 bits because a BOOL attribute is four bytes long, as setting_word also expects.
      const uint32_t s = seekable();
      return put_attribute(&s, 4, WMT_TYPE_BOOL, type, value, length);
    }
    if (n == "CurrentBitrate") {
      int64_t rate = fmt_->bit_rate;
      // When the container gives no overall rate, the decoded audio stream's rate stands in. A
      // rate that is still unknown, or too large for a DWORD, is reported as not found.
      if (rate <= 0 && audio_ >= 0) rate = fmt_->streams[audio_]->codecpar->bit_rate;
      if (rate <= 0 || rate > 0xFFFFFFFF) return ASF_E_NOTFOUND;
      const uint32_t r = uint32_t(rate);
      return put_attribute(&r, 4, WMT_TYPE_DWORD, type, value, length);
    }
    const char* key = metadata_key_for(n);
    // A name without a mapping is looked up unchanged, so other tags can be reached by their own
    // names.
    const char* text = metadata_value(fmt_, audio_, key ? key : n.c_str());
    if (!text) return ASF_E_NOTFOUND;
    std::u16string w = to_utf16(text);
    // With the NUL, 0x7FFE units take 0xFFFE bytes. One unit more would make 0x10000, which wraps
    // to 0 in the 16-bit size.
    if (w.size() > 0x7FFE) w.resize(0x7FFE);  // the length is a 16-bit byte count
    return put_attribute(w.c_str(), uint16_t((w.size() + 1) * 2), WMT_TYPE_STRING, type, value, length);
  }

  HRESULT SetAttribute(uint16_t, const char16_t*, AttrType, const uint8_t*, uint16_t) override {
    return NS_E_INVALID_REQUEST;  // a reader's header is read-only
  }

  // ---- IWMHeaderInfo2 ----
  HRESULT GetCodecInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    if (!fmt_) return NS_E_INVALID_REQUEST;
    *count = uint32_t(outputs_.size());
    return S_OK;
  }

  HRESULT GetCodecInfo(uint32_t index, uint16_t* name_length, char16_t* name, uint16_t* description_length,
                       char16_t* description, CodecInfoType* type, uint16_t* info_length, uint8_t* info) override {
    if (!fmt_) return NS_E_INVALID_REQUEST;
    if (index >= outputs_.size()) return E_INVALIDARG;
    const AVCodecParameters* par = fmt_->streams[outputs_[index]]->codecpar;
    const std::u16string n = to_utf16(codec_name(par->codec_id));
    if (type) *type = par->codec_type == AVMEDIA_TYPE_AUDIO ? WMT_CODECINFO_AUDIO : WMT_CODECINFO_VIDEO;
    HRESULT hr = S_OK;
    // A short buffer sets hr but does not stop the call, so the caller learns every requested
    // length at once. Lengths count char16_t units with the NUL, and a null length pointer skips
    // that text.
    auto put_text = [&](const std::u16string& s, uint16_t* len, char16_t* out) {
      if (!len) return;
      const uint16_t need = uint16_t(std::min<size_t>(s.size() + 1, 0xFFFF));
      if (out && *len >= need) {
        std::copy(s.begin(), s.begin() + (need - 1), out);
        out[need - 1] = 0;
      } else if (out) {
        hr = ASF_E_BUFFERTOOSMALL;
      }
      *len = need;
    };
    put_text(n, name_length, name);
    put_text(u"", description_length, description);
    if (info_length) {
      // The codec information is the wave format tag (audio) or the four-character code.
      const uint16_t tag = uint16_t(coded_wave(par).tag);
      if (info && *info_length >= 2) std::memcpy(info, &tag, 2);
      else if (info) hr = ASF_E_BUFFERTOOSMALL;
      *info_length = 2;
    }
    return hr;
  }

 private:
  // Private, so the object can end only through Release.
  ~Reader() { Close(); }

  // Uses the container's own id when it is a valid stream number, otherwise the index plus one: id
  // 0 at index 0 gives 1. Open, SetStreamsSelected and GetNextSample all go through this, so their
  // numbers agree.
  uint16_t stream_number(int index) const {
    const int id = fmt_->streams[index]->id;
    return uint16_t(id >= 1 && id <= 127 ? id : index + 1);
  }
  uint16_t stream_number_of(int index) const { return index >= 0 ? stream_number(index) : 0; }

  uint32_t seekable() const {
    // Needs seekable input, an open decoder and a known positive duration. The pb pointer is
    // tested first because some formats do their own input and leave it null.
    return fmt_->pb && (fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL) && dec_ && fmt_->duration != AV_NOPTS_VALUE &&
           fmt_->duration > 0;
  }

  HRESULT make_props(uint32_t output, int channels, IWMOutputMediaProps** props) {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!fmt_ || output >= outputs_.size()) return E_INVALIDARG;
    MediaType t;
    const AVCodecParameters* par = fmt_->streams[outputs_[output]]->codecpar;
    // An output that is not decoded reports only its major type; the PCM fields below come from
    // the open decoder.
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || int(output) != audio_output_) {
      t.major = par->codec_type == AVMEDIA_TYPE_AUDIO ? WMMEDIATYPE_Audio : WMMEDIATYPE_Video;
    } else {
      t.major = WMMEDIATYPE_Audio;
      t.subtype = WMMEDIASUBTYPE_PCM;
      t.fixed_size_samples = 1;
      t.format_type = WMFORMAT_WaveFormatEx;
      // A channel count different from the source means a fold. Six channels folded to 2 do not
      // match the source layout, so the default stereo mask is used.
      const uint32_t mask = PcmConverter::speaker_mask(dec_->ch_layout, channels, channels != source_channels_);
      t.wave = pcm_wave(uint32_t(dec_->sample_rate), channels, kind_, mask);
      t.sample_size = t.wave.block_align;
    }
    *props = new OutputProps(t);
    return S_OK;
  }

  // One step of the decode loop: a frame taken, a packet sent, or the end.
  // Damaged packets and frames are skipped.
  void decode_step() {
    // Frames are taken before packets are sent, so the decoder has no waiting output that would
    // make it refuse the next packet.
    int r = avcodec_receive_frame(dec_, frame_);
    if (r == 0) {
      take_frame();
      av_frame_unref(frame_);
      return;
    }
    // While draining, any result other than a frame ends the stream; otherwise an error falls
    // through and the next packet is tried.
    if (r == AVERROR_EOF || draining_) {
      ended_ = true;
      return;
    }
    r = av_read_frame(fmt_, pkt_);
    if (r < 0) {  // the end of the file, or a read error treated as one
      // A null packet starts draining: frames still held in the decoder come out in the following
      // steps before ended_ is set.
      avcodec_send_packet(dec_, nullptr);
      draining_ = true;
      return;
    }
    // Packets of other streams are read and discarded here, since the file is read in its stored
    // order.
    if (pkt_->stream_index == audio_) {
      if (anchor_ && pkt_->pts != AV_NOPTS_VALUE) {
        // After a seek decoding resumes at this packet: its time stamp places
        // the first decoded sample (frames come out later, with a later
        // packet's stamp, while the decoder fills its overlap).
        const int64_t at = av_rescale_q(pkt_->pts, fmt_->streams[audio_]->time_base, AVRational{1, dec_->sample_rate});
        position_ = uint64_t(std::max<int64_t>(at, 0));
        anchor_ = false;
      }
      avcodec_send_packet(dec_, pkt_);
    }
    av_packet_unref(pkt_);
  }

  void take_frame() {
    const uint64_t start = position_;
    // Advanced before conversion, so a frame that fails to convert leaves a gap in time instead of
    // shifting all later samples.
    position_ += uint64_t(frame_->nb_samples);
    if (!converter_.append(frame_, &pending_)) return;
    const uint32_t block = uint32_t(out_channels_ * PcmConverter::bytes_per_sample(kind_));
    pending_frame_ = start;
    // With a target of 66150 and a 2048-frame block starting at 65536, 614 frames are dropped:
    // pending_at_ is 2456 for 16-bit stereo and pending_frame_ is 66150. A frame wholly before the
    // target is dropped whole, leaving nothing pending.
    if (skip_to_ > start) {
      const uint64_t drop = std::min<uint64_t>(skip_to_ - start, pending_.size() / block);
      pending_at_ = size_t(drop) * block;
      pending_frame_ = start + drop;
    }
  }

  std::atomic<uint32_t> refs_{1};
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  Profile* profile_ = nullptr;
  PcmConverter converter_;
  std::vector<int> outputs_;  // stream index of each output (audio and video streams)
  // The first is an index into the container's streams, the second a position in outputs_; both
  // are -1 when nothing is decoded.
  int audio_ = -1, audio_output_ = -1;
  int source_channels_ = 0, out_channels_ = 0;
  uint32_t kind_ = MR_SAMPLE_S16;
  uint32_t sample_frames_ = kDefaultSampleFrames;  // most frames per delivered sample
  bool discrete_ = false;
  uint32_t speaker_config_ = 0;
  bool audio_selected_ = true;
  // Decoded PCM not yet delivered, from pending_at_; pending_frame_ is the
  // frame number of the byte at pending_at_.
  std::vector<uint8_t> pending_;
  size_t pending_at_ = 0;
  uint64_t pending_frame_ = 0;
  uint64_t position_ = 0;  // frame number of the next decoded frame
  uint64_t skip_to_ = 0;   // frames before this are dropped (a seek's target)
  // After a seek, anchor_ waits for a stamped audio packet. Later draining_ means the null packet
  // was sent, and ended_ that no frames remain; SetRange clears both.
  bool anchor_ = false, draining_ = false, ended_ = false, started_ = false;
};

}  // namespace

// The caller receives the reader's first reference and must call Open before asking for samples.
HRESULT create_sync_reader(IWMSyncReader** reader) {
  *reader = new Reader();
  return S_OK;
}

}  // namespace mr
