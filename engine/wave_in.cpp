// The WAVE container (stream slots of "!!1") and the PCM decoder "!!2".
#include "engine/wave_in.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/builtins.h"

namespace vx::wave {
namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- the container ------------------------------------------------------

StreamTable g_file{};  // the player's file stream, copied at PM_INIT

// Created by the probe; owned by the decoder instance once in_open succeeds.
struct Container {
  uint32_t reserved[3];  // answered by st_query 1
  void* file;            // file stream handle
  uint32_t file_size;    // bytes (low 32 bits)
  uint32_t format_tag;   // of a compressed stream (0x55, 0x2000, 0x2001), else 0
  uint32_t reserved2[3];
  uint64_t data_start;   // file offset of the first data byte
  uint32_t data_size;    // data chunk size in bytes
};

constexpr uint32_t kFmtBytes = 40;  // the format buffer: up to the extensible form

int32_t ct_open(void** io, const TextRef*) { return io != nullptr; }  // the probe opened it

void ct_close(void* handle) {
  auto* c = static_cast<Container*>(handle);
  if (!c) return;
  if (c->file && g_file.st_close) g_file.st_close(c->file);
  std::free(c);
}

int32_t ct_seek(void* handle, uint32_t low, uint32_t high, uint32_t) {
  auto* c = static_cast<Container*>(handle);
  if (!c) return 0;
  const uint64_t offset = (high > 0 || low > c->data_size) ? c->data_size : low;
  const uint64_t at = c->data_start + offset;
  g_file.st_seek(c->file, static_cast<uint32_t>(at), static_cast<uint32_t>(at >> 32), 0);
  return 1;
}

// Straight from the file; the decoder enforces the data size.
uint32_t ct_read(void* handle, void* buffer, uint32_t length) {
  auto* c = static_cast<Container*>(handle);
  if (!c) return 0;
  return g_file.st_read(c->file, buffer, length);
}

int32_t ct_query(void* handle, uint32_t what, StreamQuery* out) {
  auto* c = static_cast<Container*>(handle);
  if (!c || !out) return 0;
  switch (what) {
    case SQ_LENGTH:
      out->what = what;
      out->answer.length.low = c->data_size;
      out->answer.length.high = 0;
      return 1;
    case SQ_DESCRIPTION:
      out->what = what;
      out->answer.words[0] = out->answer.words[1] = out->answer.words[2] = 0;
      return 1;
    case SQ_CAN_SEEK:
      out->what = what;
      out->answer.words[0] = 1;
      return 1;
    default:
      return 0;
  }
}

// The stream type name and sample format for a format tag.
struct Kind {
  const char* type;
  uint16_t sample_format;
  uint16_t channel_mask;
  uint32_t compressed_tag;
};

bool kind_for(const uint8_t* fmt, Kind* k) {
  const uint16_t tag = get16(fmt);
  switch (tag) {
    case 1: *k = {"L_PCM", 1, 3, 0}; return true;
    case 3: *k = {"L_PCM", 3, 3, 0}; return true;
    case 0xFFFE: {
      // The sub-format GUID's first word says integer (1) or float (3).
      const uint32_t sub = get32(fmt + 24);
      if (sub != 1 && sub != 3) return false;
      *k = {"L_PCM", static_cast<uint16_t>(sub), static_cast<uint16_t>(get32(fmt + 20) & 0xFFFF), 0};
      return true;
    }
    case 0x55: *k = {"mp3", 0, 3, tag}; return true;
    case 0x2001: *k = {"dts", 0, 3, tag}; return true;
    case 0x2000: *k = {"ac3", 0, 3, tag}; return true;
    default: return false;
  }
}

uint32_t file_read(void* file, void* buffer, uint32_t length) {
  return g_file.st_read(file, buffer, length);
}

int32_t ct_probe(OpenRequest* req) {
  if (!req || !g_file.st_open) return 0;
  void* file = nullptr;
  if (!g_file.st_open(&file, &req->path) || !file) return 0;
  auto refuse = [&]() {
    g_file.st_close(file);
    return 0;
  };
  StreamQuery q{};
  uint64_t file_size = 0;
  if (g_file.st_query(file, SQ_LENGTH, &q)) file_size = q.answer.length.low | (uint64_t{q.answer.length.high} << 32);

  uint8_t head[12];
  if (file_read(file, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return refuse();
  }

  // The chunk walk.  Both a usable "fmt " and a "data" chunk are needed: two
  // format chunks without data must not pass for a playable file.
  uint8_t fmt[kFmtBytes] = {};
  bool have_fmt = false, have_data = false;
  uint64_t data_start = 0;
  uint32_t data_size = 0;
  uint64_t offset = 12;
  for (;;) {
    uint8_t chunk[8];
    if (file_read(file, chunk, 8) < 8) break;
    const uint32_t size = get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 14) break;
      file_read(file, fmt, std::min(size, kFmtBytes));
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (size == 0) break;
      data_start = offset + 8;
      data_size = size;
      have_data = true;
    }
    if (size == 0) break;
    const uint64_t next = offset + 8 + size + (size & 1);  // chunks are padded to even length
    if (next >= file_size) break;
    g_file.st_seek(file, static_cast<uint32_t>(next), static_cast<uint32_t>(next >> 32), 0);
    offset = next;
  }
  if (!have_fmt || !have_data) return refuse();

  Kind kind;
  if (!kind_for(fmt, &kind)) return refuse();
  const uint16_t channels = get16(fmt + 2);
  if (channels == 0) return refuse();
  // Bits per sample follow from the block align, not from the format's own field.
  const uint32_t bits = (get16(fmt + 12) / channels) * 8u;
  if (bits > 0xFFFF) return refuse();  // would not fit the request's 16-bit field

  // A data chunk claiming more than the file holds is taken at what the file
  // holds: everything sized from it (blocks, buffers, duration) then follows
  // the audio that exists.
  if (file_size > data_start) data_size = static_cast<uint32_t>(std::min<uint64_t>(data_size, file_size - data_start));

  g_file.st_seek(file, static_cast<uint32_t>(data_start), static_cast<uint32_t>(data_start >> 32), 0);
  auto* c = static_cast<Container*>(std::calloc(1, sizeof(Container)));
  if (!c) return refuse();
  c->file = file;
  c->file_size = static_cast<uint32_t>(file_size);
  c->format_tag = kind.compressed_tag;
  c->data_start = data_start;
  c->data_size = data_size;

  req->source = SOURCE_STREAM;
  req->table = container_table();
  req->handle = c;
  std::memset(req->stream_type, 0, sizeof req->stream_type);
  std::strncpy(req->stream_type, kind.type, sizeof req->stream_type - 1);
  req->stream_index = 0;
  req->stream_count = 1;
  req->rate = get32(fmt + 4);
  req->bits = static_cast<uint16_t>(bits);
  req->channels = channels;
  req->channel_mask = kind.channel_mask;
  req->sample_format = kind.sample_format;
  return 1;
}

// ---- the PCM decoder ------------------------------------------------------

std::atomic_int g_pcm_language{0};

struct PcmInstance {
  void* stream;
  uint32_t block_bytes;  // bytes per in_decode: a quarter second
  uint64_t position;     // bytes delivered so far
  uint64_t data_size;
  AudioFormat format;
  uint32_t block_align;
  StreamTable table;
};

// Blocks are at most a quarter second and at most this: 4 MiB covers every
// real format (192 kHz x 8 channels x 32 bits is 1.5 MiB per quarter second);
// the player's buffers are sized from it.
constexpr uint64_t kMaxBlockBytes = 4u << 20;

int32_t pcm_open(void** out, OpenRequest* req) {
  if (!out || !req) return 0;
  StreamTable table = req->table;
  void* stream = req->handle;
  auto fail = [&]() {
    if (stream && table.st_close) table.st_close(stream);
    req->handle = nullptr;
    return 0;
  };
  if (req->source != SOURCE_STREAM) return fail();
  if (!table.st_open || !table.st_read || !table.st_query || !table.st_seek) return fail();
  if (!table.st_open(&stream, &req->path)) return fail();

  const uint32_t block_align = (req->bits / 8u) * req->channels;
  const uint64_t quarter_second = uint64_t{req->rate / 4u} * block_align;
  // A rate below 4 Hz gives empty blocks and a duration divided by zero.
  if (block_align == 0 || quarter_second == 0) return fail();
  StreamQuery q{};
  if (!table.st_query(stream, SQ_LENGTH, &q)) return fail();
  const uint64_t data_size = q.answer.length.low | (uint64_t{q.answer.length.high} << 32);
  // A block never holds more than the data (rounded up to a whole frame) nor
  // more than the limit: a header claiming a huge rate or frame gets a block
  // sized by the audio that is there.
  const uint64_t data_frames_bytes = (data_size + block_align - 1) / block_align * block_align;
  const uint64_t limit = std::max<uint64_t>(block_align, kMaxBlockBytes / block_align * block_align);
  const uint64_t block_bytes = std::min({quarter_second, std::max<uint64_t>(data_frames_bytes, block_align), limit});
  if (block_bytes > kMaxBlockBytes) return fail();  // a single frame above the limit

  auto* inst = static_cast<PcmInstance*>(std::calloc(1, sizeof(PcmInstance)));
  if (!inst) return fail();
  inst->stream = stream;
  inst->table = table;
  inst->block_align = block_align;
  inst->block_bytes = static_cast<uint32_t>(block_bytes);
  inst->data_size = data_size;
  const uint64_t bytes_per_second = uint64_t{req->rate} * block_align;
  AudioFormat& f = inst->format;
  f.rate = req->rate;
  f.bits = req->bits;
  f.channels = req->channels;
  f.bitrate = static_cast<uint32_t>(std::min<uint64_t>(bytes_per_second * 8, 0xFFFFFFFFu));
  f.duration = static_cast<uint32_t>(inst->data_size / bytes_per_second);
  f.max_decode_bytes = inst->block_bytes;
  const uint64_t frames = inst->data_size / block_align;
  f.frames_low = static_cast<uint32_t>(frames);
  f.frames_high = static_cast<uint32_t>(frames >> 32);
  f.sample_format = req->sample_format == SAMPLE_FLOAT ? SAMPLE_FLOAT : SAMPLE_EXTENSIBLE;
  f.channel_mask = req->channel_mask;
  *out = inst;
  return 1;
}

void pcm_close(void* instance) {
  auto* inst = static_cast<PcmInstance*>(instance);
  if (!inst) return;
  if (inst->stream && inst->table.st_close) inst->table.st_close(inst->stream);
  std::free(inst);
}

uint64_t pcm_seek(void* instance, uint32_t low, uint32_t high) {
  auto* inst = static_cast<PcmInstance*>(instance);
  const uint64_t frame = (uint64_t{high} << 32) | low;
  if (!inst) return frame;
  // Kept within the data: a position past it would make the next count negative.
  const uint64_t limit_frames = inst->data_size / inst->block_align + 1;
  inst->position = std::min(std::min(frame, limit_frames) * inst->block_align, inst->data_size);
  inst->table.st_seek(inst->stream, static_cast<uint32_t>(inst->position), static_cast<uint32_t>(inst->position >> 32), 0);
  return frame;
}

int32_t pcm_decode(void* instance, void* pcm, uint32_t result[2]) {
  auto* inst = static_cast<PcmInstance*>(instance);
  if (!inst || !pcm || !result) return 1;
  uint32_t count = inst->table.st_read(inst->stream, pcm, inst->block_bytes);
  int32_t end = 0;
  if (inst->position + count >= inst->data_size) {
    count = static_cast<uint32_t>(inst->data_size - inst->position);
    end = 1;
  } else if (count == 0) {
    end = 1;  // the file holds less than its data chunk claims
  }
  inst->position += count;
  result[0] = count;
  result[1] = 0xFFFFFFFFu;
  return end;
}

const char* const kDataSizeLabel[2] = {"データサイズ = %d [byte]", "DataSize = %d [byte]"};

}  // namespace

void set_file_stream(const StreamTable& file_stream) { g_file = file_stream; }

StreamTable container_table() {
  return StreamTable{wave_entry, ct_open, ct_close, ct_seek, ct_read, ct_query, ct_probe};
}

}  // namespace vx::wave

namespace vx {

int32_t pcm_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  using namespace wave;
  auto* inst = reinterpret_cast<PcmInstance*>(a0);
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_INPUT, VX_ID('v', 'P', 'C', 'M'), PK_INPUT | PK_NO_FILTER | PK_FILE_SOURCE};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->input = InputTable{pcm_entry, pcm_open, pcm_close, pcm_seek, pcm_decode};
      return PK_INPUT | PK_NO_FILTER | PK_FILE_SOURCE;
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      g_pcm_language = static_cast<int>(a2);
      return 1;
    case PM_GET_EXTENSIONS:
    case PM_GET_NAME:
    case PM_GET_TITLE:
    case PM_GET_ARTIST: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      const char* text = msg == PM_GET_EXTENSIONS ? "L_PCM" : msg == PM_GET_NAME ? "Liner PCM" : "";
      *ref = TextRef{text, TEXT_ANSI};
      return 1;
    }
    case PM_GET_FORMAT: {
      auto* f = reinterpret_cast<AudioFormat*>(a2);
      if (!inst || !f) return 0;
      *f = inst->format;
      return 1;
    }
    case PM_GET_FILE_INFO: {
      auto* fi = reinterpret_cast<FileInfo*>(a2);
      if (!inst || !fi) return 0;
      fi->format_name = TextRef{"Linear PCM", TEXT_ANSI};
      fi->rate = inst->format.rate;
      fi->bits = inst->format.bits;
      fi->channels = inst->format.channels;
      fi->bitrate = inst->format.bitrate;
      fi->line_count = 1;
      InfoLine& line = fi->lines[0];
      line = InfoLine{};
      line.value = static_cast<uint32_t>(inst->data_size);
      line.is_text = 0;
      line.label = kDataSizeLabel[g_pcm_language.load() ? 1 : 0];
      line.label_type = TEXT_ANSI;
      return 1;
    }
    default:
      (void)a3;
      return 0;
  }
}

}  // namespace vx
