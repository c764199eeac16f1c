// The input role of inp_wma: decoding WMA, WMV and ASF audio through the
// media runtime's synchronous reader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/kernel/vxkernel.h"
#include "plugins/wma/module_state.h"
#include "plugins/wma/reader.h"

namespace vx::wma {
namespace {

constexpr uint32_t kDecodeBytes = 25600;  // one in_decode collects samples until this many bytes
constexpr uint64_t k100nsPerSecond = 10000000;
// A reader that fails (other than at the end) is asked again after 50 ms; after
// three failures in a row the track ends, so a broken file never holds the
// playback thread for more than about 100 ms.
constexpr int kReadAttempts = 3;
constexpr uint32_t kRetryWaitMs = 50;

struct Instance {
  ReaderContext ctx;
  uint32_t block_bytes = 0;
  bool seekable = false;
  mr::WaveFormat out_format;
  FileInformation info;
  uint32_t samples_per_decode = 0;
  bool extensible = false;
  uint32_t channel_mask = 3;
};

// The tag-reading context, made at the first PM_READ_FILE_TAGS (making it
// creates a reader, which maps the runtime's libraries).
ReaderContext g_tag_context;
bool g_tag_context_made = false;

// Chooses the reader output carrying audio, with discrete multichannel output
// for 3 or more channels; fills the instance's output format.
bool choose_output(Instance* inst) {
  ReaderContext& c = inst->ctx;
  c.discrete_request = true;
  bool switched = false;
  for (;;) {
    uint32_t count = 0;
    if (mr::failed(c.reader->GetOutputCount(&count))) return false;
    bool found = false;
    mr::MediaType type;
    for (uint32_t o = 0; o < count && !found; ++o) {
      mr::IWMOutputMediaProps* props = nullptr;
      if (mr::failed(c.reader->GetOutputProps(o, &props))) continue;
      if (!mr::failed(props->GetMediaType(&type)) && type.major == mr::WMMEDIATYPE_Audio) {
        c.audio_output = o;
        found = true;
      }
      props->Release();
    }
    if (!found) return false;
    if (c.discrete_request && c.stream_format.channels >= 3 && !switched) {
      const uint32_t on = 1, speakers = c.stream_format.channels;
      c.reader->SetOutputSetting(c.audio_output, u"EnableDiscreteOutput", mr::WMT_TYPE_BOOL,
                                 reinterpret_cast<const uint8_t*>(&on), 4);
      c.reader->SetOutputSetting(c.audio_output, u"SpeakerConfig", mr::WMT_TYPE_DWORD,
                                 reinterpret_cast<const uint8_t*>(&speakers), 4);
      mr::IWMOutputMediaProps* format = nullptr;
      if (mr::failed(c.reader->GetOutputFormat(c.audio_output, 0, &format))) return false;
      const mr::HRESULT hr = c.reader->SetOutputProps(c.audio_output, format);
      format->Release();
      if (mr::failed(hr)) return false;
      switched = true;
      continue;  // choose again with the new props
    }
    if (type.format_type != mr::WMFORMAT_WaveFormatEx) return false;
    inst->out_format = type.wave;
    return true;
  }
}

bool select_streams(ReaderContext& c) {
  uint16_t streams[2];
  mr::StreamSelection selections[2];
  uint16_t n = 0;
  if (c.audio_stream) streams[n] = c.audio_stream, selections[n++] = mr::WMT_ON;
  if (c.video_stream) streams[n] = c.video_stream, selections[n++] = mr::WMT_OFF;
  if (mr::failed(c.reader->SetStreamsSelected(n, streams, selections))) return false;
  if (c.audio_stream && mr::failed(c.reader->SetReadStreamSamples(c.audio_stream, 0))) return false;
  c.range_start_ms = c.range_end_ms = 0;
  return !mr::failed(c.reader->SetRange(0, 0));
}

int32_t wma_open(void** out, OpenRequest* request) {
  if (!out) return 0;
  *out = nullptr;
  if (!request) return 0;
  // Only whole files named by a path: a stream plug-in's elementary stream is
  // refused, and ended here, as the player drops its handle after a refusal.
  if (request->source == SOURCE_STREAM) {
    if (request->handle && request->table.st_close) request->table.st_close(request->handle);
    request->handle = nullptr;
    return 0;
  }
  if (!request->path.text) return 0;
  auto* inst = new (std::nothrow) Instance();
  if (!inst) return 0;
  auto fail = [&] {
    context_destroy(&inst->ctx);
    delete inst;
    return 0;
  };
  if (!context_create(&inst->ctx)) return fail();
  if (VX_TEXT_KIND(request->path.type) != (TEXT_ANSI & 0xF)) return fail();
  if (!context_open(&inst->ctx, static_cast<const char*>(request->path.text))) return fail();
  if (!choose_output(inst)) return fail();
  uint32_t max_sample = 0;
  if (mr::failed(inst->ctx.reader->GetMaxOutputSampleSize(inst->ctx.audio_output, &max_sample)) || !max_sample)
    return fail();
  read_file_information(inst->ctx, &inst->info);
  if (!select_streams(inst->ctx)) return fail();

  const uint16_t channels = inst->out_format.channels;
  if (channels == 6 || channels == 8) {
    inst->extensible = true;
    inst->channel_mask = 63;
  } else if (channels > 2) {
    return fail();
  }
  if (inst->out_format.bits > 16) inst->extensible = true;
  inst->samples_per_decode = (kDecodeBytes + max_sample - 1) / max_sample;
  inst->block_bytes = inst->samples_per_decode * max_sample;
  inst->seekable = inst->ctx.seekable;
  *out = inst;
  return 1;
}

void wma_close(void* instance) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return;
  context_destroy(&inst->ctx);
  delete inst;
}

uint64_t wma_seek(void* instance, uint32_t frame_low, uint32_t frame_high) {
  const uint64_t frame = uint64_t(frame_high) << 32 | frame_low;
  auto* inst = static_cast<Instance*>(instance);
  if (inst && inst->seekable && inst->out_format.rate) {
    const uint64_t start = uint64_t((unsigned __int128)frame * k100nsPerSecond / inst->out_format.rate);
    inst->ctx.reader->SetRange(start, 0);  // the frame asked for is answered whatever the reader says
  }
  return frame;
}

int32_t wma_decode(void* instance, void* pcm, uint32_t result[2]) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst || !pcm || !result) return 1;
  auto* out = static_cast<uint8_t*>(pcm);
  uint32_t copied = 0;
  bool end = false;
  int failures = 0;
  for (uint32_t n = 0; n < inst->samples_per_decode;) {
    mr::INSSBuffer* sample = nullptr;
    uint64_t time = 0, duration = 0;
    uint32_t flags = 0, output = 0;
    uint16_t stream = 0;
    const mr::HRESULT hr = inst->ctx.reader->GetNextSample(0, &sample, &time, &duration, &flags, &output, &stream);
    if (hr == mr::NS_E_NO_MORE_SAMPLES) {
      end = true;
      break;
    }
    if (mr::failed(hr) || !sample) {
      if (++failures >= kReadAttempts) {
        end = true;
        break;
      }
      vxk_sleep(kRetryWaitMs);
      continue;
    }
    failures = 0;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    sample->GetBufferAndLength(&bytes, &length);
    // Never past the block the player was told of.
    length = std::min(length, inst->block_bytes - copied);
    std::memcpy(out + copied, bytes, length);
    copied += length;
    sample->Release();
    ++n;
  }
  result[0] = copied;
  result[1] = 0xFFFFFFFFu;
  return end ? 1 : 0;
}

void fill_format(const Instance& inst, AudioFormat* f) {
  std::memset(f, 0, sizeof *f);
  f->rate = inst.out_format.rate;
  f->bits = inst.out_format.bits;
  f->channels = inst.out_format.channels;
  f->bitrate = inst.info.bitrate;
  f->duration = inst.info.duration_seconds;
  f->max_decode_bytes = inst.block_bytes;
  f->frames_low = uint32_t(inst.info.total_frames);
  f->frames_high = 0;
  f->reserved8[0] = 1;
  f->sample_format = inst.extensible ? SAMPLE_EXTENSIBLE : SAMPLE_PLAIN;
  f->channel_mask = inst.extensible ? inst.channel_mask : 0;
}

void fill_file_info(const Instance& inst, FileInfo* fi) {
  const bool english = g_language.load(std::memory_order_relaxed) != 0;
  fi->format_name = TextRef{inst.info.codec, TEXT_ANSI};
  fi->rate = inst.out_format.rate;
  fi->bits = inst.out_format.bits;
  fi->channels = inst.out_format.channels;
  fi->bitrate = inst.info.bitrate;
  fi->line_count = 4;
  struct Line { const char* text; const char* en; const char* ja; };
  const Line lines[4] = {{nullptr, "BufferSize = %d", "バッファサイズ = %d"},
                         {inst.info.artist, "Artist = %s", "アーティスト = %s"},
                         {inst.info.title, "Title = %s", "タイトル = %s"},
                         {inst.info.album, "Album = %s", "アルバム = %s"}};
  for (int i = 0; i < 4; ++i) {
    InfoLine& l = fi->lines[i];
    std::memset(&l, 0, sizeof l);
    l.is_text = lines[i].text != nullptr;
    l.value = lines[i].text ? reinterpret_cast<uintptr_t>(lines[i].text) : inst.block_bytes;
    l.value_type = lines[i].text ? TEXT_ANSI : 0;
    l.label = english ? lines[i].en : lines[i].ja;
    l.label_type = TEXT_ANSI;
  }
}

void fill_tags(const FileInformation& info, TagRequest* req) {
  const struct { uint32_t bit; const char* text; TagText* slot; } slots[] = {
      {TAG_TITLE, info.title, &req->title}, {TAG_ARTIST, info.artist, &req->artist},
      {TAG_ALBUM, info.album, &req->album}, {TAG_COMMENT, info.comment, &req->comment}};
  for (const auto& s : slots) {
    if (!(req->mask & s.bit)) continue;
    std::snprintf(s.slot->text, sizeof s.slot->text, "%s", s.text);
    s.slot->type = TEXT_ANSI;
  }
}

}  // namespace

void input_fill_table(InputTable* table) {
  table->in_open = wma_open;
  table->in_close = wma_close;
  table->in_seek = wma_seek;
  table->in_decode = wma_decode;
}

int32_t input_message(void* instance, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return 0;
  switch (msg) {
    case PM_GET_FILE_INFO:
      if (!a2) return 0;
      fill_file_info(*inst, reinterpret_cast<FileInfo*>(a2));
      return 1;
    case PM_GET_TITLE:
    case PM_GET_ARTIST: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      // The artist is not offered for the title display.
      ref->text = msg == PM_GET_TITLE ? inst->info.title : "";
      ref->type = TEXT_ANSI;
      return 1;
    }
    case PM_GET_FORMAT:
      if (!a2) return 0;
      fill_format(*inst, reinterpret_cast<AudioFormat*>(a2));
      return 1;
    case PM_GET_TAGS:
      if (!a3) return 0;
      fill_tags(inst->info, reinterpret_cast<TagRequest*>(a3));
      return 1;
    default:
      return 0;
  }
}

int32_t read_file_tags(const char* path, TagRequest* request) {
  if (!path || !request) return 0;
  if (!g_tag_context_made) {
    if (!context_create(&g_tag_context)) return 0;
    g_tag_context_made = true;
  }
  if (!context_open(&g_tag_context, path)) return 0;
  FileInformation info;
  read_file_information(g_tag_context, &info);
  context_close(&g_tag_context);
  fill_tags(info, request);
  return 1;
}

void input_exit() {
  if (g_tag_context_made) context_destroy(&g_tag_context);
  g_tag_context_made = false;
}

}  // namespace vx::wma
