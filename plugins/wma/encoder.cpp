// The encoder role of inp_wma: a file output writing Windows Media Audio
// through the media runtime's profile manager and writer.  One writer per
// module, so one encoding runs at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugins/wma/module_state.h"
#include "plugins/wma/runtime.h"

namespace vx::wma {
namespace {

constexpr uint64_t k100nsPerSecond = 10000000;
constexpr uint32_t kCodecCbr = 1, kCodecLossless = 0x8004;  // codec types of the format search
constexpr size_t kTagUnits = 512;

struct FormatEntry {
  uint32_t codec = 0, format = 0;
  uint32_t rate = 0, channels = 0, bits = 0;
  uint32_t bitrate = 0;  // bit/s: average bytes per second x 8
  uint32_t quality = 0;  // low byte of the average bytes per second (variable-bitrate quality)
};

struct FormatList {
  uint32_t codec = 0;
  std::vector<FormatEntry> entries;
  uint32_t codec_type = 0;
  bool vbr = false;
  uint32_t passes = 1;
  int chosen = -1;
};

// Written by out_open/out_close on the user-interface thread (or the playback
// thread when the player reopens after a seek), used by out_write on the
// playback thread; the player never overlaps them.
struct WriterState {
  mr::IWMWriter* writer = nullptr;
  mr::IWMWriterPreprocess* preprocess = nullptr;
  mr::IWMHeaderInfo* header = nullptr;
  mr::IWMProfile* profile = nullptr;
  uint32_t input = 0;
  mr::WaveFormat pcm;  // the PCM input format
  uint64_t time_100ns = 0;
  uint64_t samples = 0;
  std::vector<uint8_t> staging;
  uint64_t bytes_written = 0;
  uint32_t bytes_per_frame = 0;
  // The tags from PM_SET_TAGS, converted by their text type (title, artist, album, comment).
  std::u16string tags[4];
};
WriterState g_w;

// ---- helpers -------------------------------------------------------------------------------
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void set_bool(mr::IWMCodecInfo3* info, uint32_t codec, const char16_t* name, bool on) {
  const uint32_t v = on;
  info->SetCodecEnumerationSetting(mr::WMMEDIATYPE_Audio, codec, name, mr::WMT_TYPE_BOOL,
                                   reinterpret_cast<const uint8_t*>(&v), 4);
}

void set_mode_settings(mr::IWMCodecInfo3* info, uint32_t codec, const FormatList& list) {
  set_bool(info, codec, u"_VBRENABLED", list.vbr);
  if (list.vbr)
    info->SetCodecEnumerationSetting(mr::WMMEDIATYPE_Audio, codec, u"_PASSESUSED", mr::WMT_TYPE_DWORD,
                                     reinterpret_cast<const uint8_t*>(&list.passes), 4);
}

// The codec type a codec name stands for: "Windows Media Audio " + version
// (digits and dots) alone is 1, followed by " Lossless" 0x8004, else 0.
uint32_t codec_type_of(const std::u16string& name) {
  static const std::u16string kPrefix = u"Windows Media Audio ";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  size_t i = kPrefix.size();
  const size_t version = i;
  while (i < name.size() && ((name[i] >= u'0' && name[i] <= u'9') || name[i] == u'.')) ++i;
  if (i == version) return 0;
  if (i == name.size()) return kCodecCbr;
  return name.compare(i, std::u16string::npos, u" Lossless") == 0 ? kCodecLossless : 0;
}

mr::IWMCodecInfo3* codec_info(mr::IWMProfileManager* manager) {
  void* p = nullptr;
  return mr::failed(manager->QueryInterface(mr::IID::CodecInfo3, &p)) ? nullptr : static_cast<mr::IWMCodecInfo3*>(p);
}

// Builds the list of formats the codec of the requested type offers.
bool build_format_list(mr::IWMProfileManager* manager, FormatList* list) {
  mr::IWMCodecInfo3* info = codec_info(manager);
  if (!info) return false;
  uint32_t codecs = 0;
  info->GetCodecInfoCount(mr::WMMEDIATYPE_Audio, &codecs);
  bool found = false;
  for (uint32_t c = 0; c < codecs && !found; ++c) {
    char16_t name[129] = {};
    uint32_t length = 128;
    if (mr::failed(info->GetCodecName(mr::WMMEDIATYPE_Audio, c, name, &length))) continue;
    if (codec_type_of(name) == list->codec_type) {
      list->codec = c;
      found = true;
    }
  }
  bool ok = found;
  if (ok) {
    set_mode_settings(info, list->codec, *list);
    uint32_t formats = 0;
    info->GetCodecFormatCount(mr::WMMEDIATYPE_Audio, list->codec, &formats);
    if (!formats) {
      show_message("cFormats == 0");
      ok = false;
    }
    for (uint32_t f = 0; ok && f < formats; ++f) {
      mr::IWMStreamConfig* config = nullptr;
      mr::MediaType t;
      if (mr::failed(info->GetCodecFormat(mr::WMMEDIATYPE_Audio, list->codec, f, &config))) {
        ok = false;
        break;
      }
      ok = !mr::failed(config->GetMediaType(&t)) && t.format_type == mr::WMFORMAT_WaveFormatEx;
      config->Release();
      if (ok)
        list->entries.push_back({list->codec, f, t.wave.rate, t.wave.channels, t.wave.bits, t.wave.avg_bytes * 8,
                                 t.wave.avg_bytes & 0xFF});
    }
    set_bool(info, 0, u"_VBRENABLED", false);
  }
  info->Release();
  return ok;
}

// The writer, its one-stream profile and its PCM input, for `entry`.
bool create_writer(mr::IWMProfileManager* manager, const FormatList& list, const FormatEntry& entry,
                   const char* target) {
  const Runtime& rt = runtime();
  mr::IWMWriter* writer = nullptr;
  if (mr::failed(rt.create_writer(nullptr, &writer)) || !writer) return false;
  g_w.writer = writer;
  void* p = nullptr;
  if (mr::failed(writer->QueryInterface(mr::IID::WriterPreprocess, &p))) return false;
  g_w.preprocess = static_cast<mr::IWMWriterPreprocess*>(p);
  if (mr::failed(writer->QueryInterface(mr::IID::HeaderInfo, &p))) return false;
  g_w.header = static_cast<mr::IWMHeaderInfo*>(p);
  if (mr::failed(manager->CreateEmptyProfile(0x00090000, &g_w.profile))) return false;

  mr::MediaType pcm;
  pcm.major = mr::WMMEDIATYPE_Audio;
  pcm.subtype = mr::WMMEDIASUBTYPE_PCM;
  pcm.fixed_size_samples = 1;
  pcm.format_type = mr::WMFORMAT_WaveFormatEx;
  pcm.wave = g_w.pcm;
  pcm.sample_size = g_w.pcm.block_align;

  mr::IWMCodecInfo3* info = codec_info(manager);
  if (!info) return false;
  set_mode_settings(info, entry.codec, list);
  mr::IWMStreamConfig* config = nullptr;
  mr::IWMStreamConfig* fresh = nullptr;
  bool ok = !mr::failed(info->GetCodecFormat(mr::WMMEDIATYPE_Audio, entry.codec, entry.format, &config));
  info->Release();
  mr::MediaType codec_type;
  ok = ok && !mr::failed(config->GetMediaType(&codec_type)) && codec_type.format_type == mr::WMFORMAT_WaveFormatEx;
  ok = ok && !mr::failed(g_w.profile->CreateNewStream(mr::WMMEDIATYPE_Audio, &fresh));
  uint16_t number = 0;
  if (ok) {
    fresh->GetStreamNumber(&number);
    ok = !mr::failed(config->SetStreamNumber(number)) && !mr::failed(config->SetStreamName(u"Audio Stream")) &&
         !mr::failed(config->SetConnectionName(u"Audio")) &&
         !mr::failed(config->SetBitrate(codec_type.wave.avg_bytes * 8)) &&
         !mr::failed(config->SetMediaType(&codec_type)) && !mr::failed(g_w.profile->AddStream(config));
  }
  if (ok && number <= 127) {
    char16_t connection[16];
    char text[16];
    std::snprintf(text, sizeof text, "_WAVtoWMA%u", unsigned(number));
    for (int i = 0; i < 16; ++i) connection[i] = char16_t(uint8_t(text[i]));
    ok = !mr::failed(config->SetConnectionName(connection)) && !mr::failed(g_w.profile->ReconfigStream(config));
  }
  release(fresh);
  release(config);
  if (!ok || mr::failed(writer->SetProfile(g_w.profile))) return false;

  uint32_t inputs = 0;
  writer->GetInputCount(&inputs);
  bool have_input = false;
  for (uint32_t i = 0; i < inputs; ++i) {
    mr::IWMInputMediaProps* props = nullptr;
    if (mr::failed(writer->GetInputProps(i, &props))) continue;
    uint32_t type = 0;
    props->GetType(&type);
    if (type != mr::WMMEDIATYPE_Passed) {
      if (!mr::failed(props->SetMediaType(&pcm)) && !mr::failed(writer->SetInputProps(i, props))) {
        g_w.input = i;
        have_input = true;
      }
    }
    props->Release();
  }
  if (!have_input) return false;
  uint16_t wide[513];
  vxk_mb_to_utf16(target, wide, 513);
  return !mr::failed(writer->SetOutputFilename(reinterpret_cast<const char16_t*>(wide)));
}

void write_tags() {
  static const char16_t* const kNames[4] = {u"Title", u"Author", u"WM/AlbumTitle", u"Description"};
  for (int i = 0; i < 4; ++i) {
    const std::u16string& t = g_w.tags[i];
    if (t.empty()) continue;
    g_w.header->SetAttribute(0, kNames[i], mr::WMT_TYPE_STRING, reinterpret_cast<const uint8_t*>(t.c_str()),
                             uint16_t((t.size() + 1) * 2));
  }
}

void release_writer() {
  release(g_w.preprocess);
  release(g_w.header);
  release(g_w.writer);
  release(g_w.profile);
}

// ---- output table --------------------------------------------------------------------------
int32_t enc_open(const AudioFormat* format, const TextRef* target, uint32_t* block) {
  if (!format || !target || !target->text || VX_TEXT_KIND(target->type) != (TEXT_ANSI & 0xF)) return 0;
  if (g_w.writer) return 0;  // one encoding at a time
  const Runtime& rt = runtime();
  FormatList list;
  const bool lossless = g_settings.mode == 1;
  list.codec_type = lossless ? kCodecLossless : kCodecCbr;
  list.vbr = lossless;
  const uint32_t index = std::min<uint32_t>(g_settings.bitrate_index, 6);
  const uint32_t target_bitrate = lossless ? 100 : kBitratesKbps[index] * 1000;

  mr::IWMProfileManager* manager = nullptr;
  if (!rt.create_profile_manager || mr::failed(rt.create_profile_manager(&manager)) || !manager) {
    show_message("CreateWmaFormat() error.");
    return 0;
  }
  auto done = [&](int32_t r) {
    if (!r) release_writer();
    manager->Release();
    return r;
  };
  if (!build_format_list(manager, &list)) {
    show_message("CreateWmaFormat() error.");
    return done(0);
  }
  for (size_t i = 0; i < list.entries.size() && list.chosen < 0; ++i) {
    const FormatEntry& e = list.entries[i];
    if (e.rate != format->rate || e.channels != format->channels || e.bits != format->bits) continue;
    if (lossless ? e.quality == 100 : e.bitrate / 1000 == target_bitrate / 1000) list.chosen = int(i);
  }
  if (list.chosen < 0) {
    show_message("not support WAVE format or BitRate.\n");
    return done(0);
  }
  mr::WaveFormat& pcm = g_w.pcm;
  pcm = mr::WaveFormat{};
  pcm.tag = mr::WAVE_FORMAT_PCM;
  pcm.channels = format->channels;
  pcm.rate = format->rate;
  pcm.block_align = uint16_t(format->channels * format->bits / 8);
  pcm.avg_bytes = format->rate * pcm.block_align;
  pcm.bits = format->bits;
  if (!create_writer(manager, list, list.entries[size_t(list.chosen)], static_cast<const char*>(target->text)))
    return done(0);
  write_tags();
  if (mr::failed(g_w.writer->BeginWriting())) {
    show_message("Start() error.\n");
    return done(0);
  }
  g_w.bytes_written = 0;
  g_w.time_100ns = 0;
  g_w.samples = 0;
  g_w.bytes_per_frame = uint32_t(format->channels) * format->bits / 8;
  g_w.staging.assign(size_t(format->rate) * g_w.bytes_per_frame, 0);  // one second of PCM
  if (block) *block = uint32_t(g_w.staging.size());
  return done(1);
}

int32_t enc_set_event(void** /*event: the player polls*/, uint32_t caps[2]) {
  if (caps) caps[0] = caps[1] = 0;
  return 1;
}

void enc_close() {
  if (g_w.writer) g_w.writer->EndWriting();
  release_writer();
  g_w.staging.clear();
  g_w.staging.shrink_to_fit();
  for (auto& t : g_w.tags) t.clear();
}

void enc_pause(int32_t) {}

int32_t enc_poll(void** buffer) {
  if (buffer) *buffer = g_w.staging.data();
  return POLL_FREE_IDLE;
}

int32_t enc_write(uint32_t bytes, int32_t /*last: not used*/) {
  if (bytes < 1) return 1;
  if (!g_w.writer || !g_w.pcm.avg_bytes) return 0;
  bytes = uint32_t(std::min<size_t>(bytes, g_w.staging.size()));  // only what the staging buffer holds
  mr::INSSBuffer* sample = nullptr;
  if (mr::failed(g_w.writer->AllocateSample(bytes, &sample)) || !sample) return 0;
  uint8_t* data = nullptr;
  sample->GetBuffer(&data);
  std::memcpy(data, g_w.staging.data(), bytes);
  sample->SetLength(bytes);
  const mr::HRESULT hr = g_w.writer->WriteSample(g_w.input, g_w.time_100ns, 0, sample);
  sample->Release();
  if (mr::failed(hr)) return 0;
  g_w.time_100ns += uint64_t(bytes) * k100nsPerSecond / g_w.pcm.avg_bytes;
  g_w.samples += bytes / g_w.pcm.block_align;
  g_w.bytes_written += bytes;
  return 1;
}

uint64_t enc_position() { return g_w.bytes_per_frame ? g_w.bytes_written / g_w.bytes_per_frame : 0; }

// A tag text converted by its type to UTF-16 (the player's texts may be ANSI,
// UTF-16LE or UTF-8).
std::u16string tag_utf16(const TagText& t) {
  uint16_t units[kTagUnits] = {};
  switch (VX_TEXT_KIND(t.type)) {
    case TEXT_UTF16 & 0xF:
      std::memcpy(units, t.text, sizeof t.text);
      units[kTagUnits / 2 - 1] = 0;  // 256 units fit the 512 bytes
      break;
    case TEXT_UTF8 & 0xF: {
      char s[VX_TAG_TEXT_BYTES + 1] = {};
      std::memcpy(s, t.text, sizeof t.text);
      vxk_utf8_to_utf16(s, units, kTagUnits);
      break;
    }
    default: {
      char s[VX_TAG_TEXT_BYTES + 1] = {};
      std::memcpy(s, t.text, sizeof t.text);
      vxk_mb_to_utf16(s, units, kTagUnits);
      break;
    }
  }
  return std::u16string(reinterpret_cast<const char16_t*>(units));
}

}  // namespace

void encoder_fill_table(OutputTable* table) {
  table->out_open = enc_open;
  table->out_set_event = enc_set_event;
  table->out_close = enc_close;
  table->out_pause = enc_pause;
  table->out_poll = enc_poll;
  table->out_write = enc_write;
  table->out_position = enc_position;
}

int32_t encoder_set_tags(const TagRequest* request) {
  if (!request) return 0;
  const TagText* texts[4] = {&request->title, &request->artist, &request->album, &request->comment};
  for (int i = 0; i < 4; ++i) g_w.tags[i] = tag_utf16(*texts[i]);
  return 1;
}

void encoder_exit() { enc_close(); }

}  // namespace vx::wma
