// The input of inp_codec: elementary streams handed over by the stream
// plug-ins ("aac", "ac3", "dts", read through their table) and whole files
// by extension, decoded by the media runtime's decoder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugins/codec/codec_state.h"

namespace vx::codec {
namespace {

// codec_open refuses a source whose decoded format has more channels than this.
constexpr uint32_t kMaxChannels = 8;

struct Tags {
  // The row index is shared: kTagKeys, the slots and mask bits in fill_tags, the kLines entries
  // and the title and artist answers rely on this order, so change them together.
  char text[4][VX_TAG_TEXT_BYTES] = {};  // title, artist, album, comment (UTF-8)
};
constexpr const char* kTagKeys[4] = {"title", "artist", "album", "comment"};

// codec_open creates it and hands it out as an opaque pointer; codec_close destroys it. The format
// is read once at open, and the later calls rely on it unchanged.
struct Instance {
  mr::IMRDecoder* decoder = nullptr;
  mr::DecodedFormat format;
  Tags tags;
  uint32_t block_bytes = 0;      // bytes of one sample frame
  uint64_t position = 0;         // sample frames delivered since the last open or seek
  // The stream plug-in's table and handle (elementary streams only; owned
  // from a successful open on).
  StreamTable st{};
  // Stays null for whole files, which is how codec_close knows there is no stream to end.
  void* handle = nullptr;
};

uint32_t source_read(void* ctx, uint8_t* buffer, uint32_t length) {
  auto* inst = static_cast<Instance*>(ctx);
  return inst->st.st_read(inst->handle, buffer, length);
}
// Splits the 64-bit offset into the halves the table takes: 0x100000010 goes out as low 0x10, high
// 1.
int32_t source_seek(void* ctx, uint64_t offset) {
  auto* inst = static_cast<Instance*>(ctx);
  return inst->st.st_seek(inst->handle, uint32_t(offset), uint32_t(offset >> 32), 0);
}

// A tag that can't be read becomes an empty string, so readers of the text need no separate flag.
void read_tags(mr::IMRDecoder* d, Tags* tags) {
  for (int i = 0; i < 4; ++i)
    if (mr::failed(d->GetTag(kTagKeys[i], tags->text[i], VX_TAG_TEXT_BYTES))) tags->text[i][0] = 0;
}

// Opens an elementary stream of a stream plug-in through its table.
bool open_stream(Instance* inst, OpenRequest* req) {
  inst->st = req->table;
  inst->handle = req->handle;
  const StreamTable& st = inst->st;
  // st_open is optional, the other four are not. Without st_open the handle from the request is
  // used as it came; with it, the plug-in may replace the handle through the pointer.
  if (!st.st_read || !st.st_seek || !st.st_query || !st.st_close) return false;
  if (st.st_open && !st.st_open(&inst->handle, &req->path)) return false;
  mr::ByteSource source;
  source.ctx = inst;
  source.read = source_read;
  source.seek = source_seek;
  StreamQuery q{};
  if (st.st_query(inst->handle, SQ_LENGTH, &q)) source.length = uint64_t(q.answer.length.high) << 32 | q.answer.length.low;
  // One byte longer than the field and zero-filled, so the name is terminated even when it fills
  // the field completely.
  char type[sizeof req->stream_type + 1] = {};
  std::memcpy(type, req->stream_type, sizeof req->stream_type);
  if (!std::strcmp(type, "aac")) {
    // One ADTS frame per chunk: their sizes make duration and seeking exact.
    StreamQuery count{};
    // The sizes are optional: if either query fails, the open goes on without them. The upper
    // bound keeps the vector below 256 MiB (2^26 entries of 4 bytes).
    if (st.st_query(inst->handle, SQ_FRAME_COUNT, &count) && count.answer.words[0] > 0 &&
        count.answer.words[0] < (1u << 26)) {
      std::vector<uint32_t> sizes(count.answer.words[0]);
      StreamQuery each{};
      each.answer.frame_sizes = sizes.data();
      if (st.st_query(inst->handle, SQ_FRAME_SIZES, &each)) inst->decoder->SetChunkSizes(sizes.data(), uint32_t(sizes.size()));
    }
  }
  // No tags are read on this path, so title and artist of an elementary stream are answered as
  // empty strings.
  return !mr::failed(inst->decoder->OpenStream(type, &source));
}

// Accepts only paths of the ANSI kind and converts them to UTF-8 for the decoder. Tags are read
// here, after the open, so read_file_tags can use this function too.
bool open_file(Instance* inst, const OpenRequest* req) {
  if (!req->path.text || VX_TEXT_KIND(req->path.type) != (TEXT_ANSI & 0xF)) return false;
  char utf8[1024];
  vxk_mb_to_utf8(static_cast<const char*>(req->path.text), utf8, sizeof utf8);
  if (mr::failed(inst->decoder->OpenFile(utf8))) return false;
  read_tags(inst->decoder, &inst->tags);
  return true;
}

int32_t codec_open(void** out, OpenRequest* req) {
  if (!out) return 0;
  *out = nullptr;
  // g_create_decoder is null until PM_INIT has loaded the runtime, and again after PM_EXIT.
  if (!req || !g_create_decoder) return 0;
  const bool stream = req->source == SOURCE_STREAM;
  auto* inst = new (std::nothrow) Instance();
  bool ok = inst && !mr::failed(g_create_decoder(&inst->decoder)) && inst->decoder;
  if (ok) {
    // The setting is taken here only, so a change in the pane reaches a source at its next open.
    inst->decoder->SetDownmix(g_settings.downmix != 0);
    ok = stream ? open_stream(inst, req) : open_file(inst, req);
  }
  ok = ok && !mr::failed(inst->decoder->GetFormat(&inst->format));
  const mr::DecodedFormat& f = inst ? inst->format : mr::DecodedFormat{};
  // The later calls depend on these checks: fill_format divides by the rate, and codec_decode
  // sizes its output by max_frames.
  ok = ok && f.rate > 0 && f.channels >= 1 && f.channels <= kMaxChannels && f.max_frames > 0;
  if (!ok) {
    // The stream is ended here, as the player drops its handle after a refusal.
    if (stream && req->handle && req->table.st_close) req->table.st_close(req->handle);
    req->handle = nullptr;
    if (inst && inst->decoder) inst->decoder->Release();
    delete inst;
    return 0;
  }
  // Six channels of 24 bits give 6 * 3 = 18 bytes.
  inst->block_bytes = uint32_t(f.channels) * (f.bits / 8u);
  *out = inst;
  return 1;
}

void codec_close(void* instance) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return;
  inst->decoder->Release();  // before the stream it reads from
  if (inst->handle && inst->st.st_close) inst->st.st_close(inst->handle);
  delete inst;
}

// Returns the frame actually reached, which may differ from the one asked for. After a failed seek
// the position is unchanged and is returned as it was.
uint64_t codec_seek(void* instance, uint32_t frame_low, uint32_t frame_high) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return 0;
  uint64_t reached = 0;
  const uint64_t frame = uint64_t(frame_high) << 32 | frame_low;
  if (!mr::failed(inst->decoder->Seek(frame, &reached))) inst->position = reached;
  return inst->position;
}

// Returns 0 on success and 1 on failure, the reverse of codec_open. The caller's buffer must hold
// max_decode_bytes as reported by fill_format: 1024 frames of 16-bit stereo need 4096 bytes.
int32_t codec_decode(void* instance, void* pcm, uint32_t result[2]) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst || !pcm || !result) return 1;
  uint32_t frames = 0, bitrate = 0;
  const mr::HRESULT hr = inst->decoder->Decode(static_cast<uint8_t*>(pcm), inst->format.max_frames * inst->block_bytes,
                                               &frames, &bitrate);
  result[0] = frames * inst->block_bytes;
  // A VBR source reports the rate of this call, others the fixed one from the open.
  result[1] = inst->format.vbr ? bitrate : inst->format.bitrate;
  inst->position += frames;
  return mr::failed(hr) ? 1 : 0;
}

void fill_format(const Instance& inst, AudioFormat* a) {
  std::memset(a, 0, sizeof *a);
  const mr::DecodedFormat& f = inst.format;
  a->rate = f.rate;
  a->bits = f.bits;
  a->channels = f.channels;
  a->bitrate = f.bitrate;
  // Whole seconds, rounded down: 1000000 frames at 44100 Hz give 22.
  a->duration = uint32_t(f.frames / f.rate);
  a->max_decode_bytes = f.max_frames * inst.block_bytes;
  a->frames_low = uint32_t(f.frames);
  a->frames_high = uint32_t(f.frames >> 32);
  a->vbr = f.vbr;
  // Float and anything beyond 16-bit stereo travel in the extensible form
  // with the speaker mask of the delivered channels.
  if (f.kind == mr::MR_SAMPLE_F32)
    a->sample_format = SAMPLE_FLOAT;
  else if (f.bits > 16 || f.channels > 2)
    a->sample_format = SAMPLE_EXTENSIBLE;
  // A decoder mask of 0 is replaced by 4 for one channel and 3 otherwise. Plain samples keep the 0
  // from the memset.
  if (a->sample_format != SAMPLE_PLAIN) a->channel_mask = f.channel_mask ? f.channel_mask : (f.channels == 1 ? 4 : 3);
}

void fill_file_info(const Instance& inst, FileInfo* fi) {
  const bool english = g_language.load(std::memory_order_relaxed) != 0;
  fi->format_name = TextRef{inst.format.codec, TEXT_UTF8};
  fi->rate = inst.format.rate;
  fi->bits = inst.format.bits;
  // The channel count of the source, whereas fill_format reports the delivered one; a down-mix can
  // make them differ.
  fi->channels = inst.format.source_channels;
  fi->bitrate = inst.format.bitrate;
  fi->line_count = 4;
  struct Line { int tag; const char* en; const char* ja; };
  static constexpr Line kLines[3] = {
      {1, "Artist = %s", "アーティスト = %s"}, {0, "Title = %s", "タイトル = %s"}, {2, "Album = %s", "アルバム = %s"}};
  for (int i = 0; i < 3; ++i) {
    InfoLine& l = fi->lines[i];
    std::memset(&l, 0, sizeof l);
    // Points into the instance, so the text is valid only until codec_close.
    l.value = reinterpret_cast<uintptr_t>(inst.tags.text[kLines[i].tag]);
    l.value_type = TEXT_UTF8;
    l.is_text = 1;
    l.label = english ? kLines[i].en : kLines[i].ja;
    l.label_type = TEXT_ANSI;
  }
  InfoLine& vbr = fi->lines[3];
  std::memset(&vbr, 0, sizeof vbr);
  // The number itself, not a pointer: is_text stays 0 from the memset, matching the %d in the
  // label.
  vbr.value = inst.format.vbr;
  vbr.label = "VBR = %d";
  vbr.label_type = TEXT_ANSI;
}

// Bit i of the mask selects slot i, so mask 5 fills title and album and leaves the other slots
// untouched. The result tells whether the source has any tag text, requested or not.
bool fill_tags(const Tags& tags, TagRequest* req) {
  TagText* slots[4] = {&req->title, &req->artist, &req->album, &req->comment};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    any = any || tags.text[i][0];
    if (!(req->mask & (1u << i))) continue;
    std::memcpy(slots[i]->text, tags.text[i], VX_TAG_TEXT_BYTES);
    slots[i]->type = TEXT_UTF8;
  }
  return any;
}

}  // namespace

void input_fill_table(InputTable* table) {
  table->in_open = codec_open;
  table->in_close = codec_close;
  table->in_seek = codec_seek;
  table->in_decode = codec_decode;
}

// Answers the per-instance queries that vx_plugin_message passes on. Results go through a2, except
// for PM_GET_TAGS, which uses a3.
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
      ref->text = inst->tags.text[msg == PM_GET_TITLE ? 0 : 1];
      ref->type = TEXT_UTF8;
      return 1;
    }
    case PM_GET_FORMAT:
      if (!a2) return 0;
      fill_format(*inst, reinterpret_cast<AudioFormat*>(a2));
      return 1;
    case PM_GET_TAGS:
      if (!a3) return 0;
      // The result is ignored, so a source without tags still answers 1, unlike read_file_tags.
      fill_tags(inst->tags, reinterpret_cast<TagRequest*>(a3));
      return 1;
    default:
      return 0;
  }
}

// Works without an open instance: a temporary one on the stack gets its own decoder. Instance has
// no destructor to release that decoder, so it is released by hand whether or not the open
// succeeded.
int32_t read_file_tags(const char* path, TagRequest* request) {
  if (!path || !request || !g_create_decoder) return 0;
  Instance probe;
  if (mr::failed(g_create_decoder(&probe.decoder)) || !probe.decoder) return 0;
  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{path, TEXT_ANSI};
  const bool ok = open_file(&probe, &req) && fill_tags(probe.tags, request);
  probe.decoder->Release();
  return ok ? 1 : 0;
}

}  // namespace vx::codec
