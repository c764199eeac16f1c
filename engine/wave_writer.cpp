// The WAVE writer and the "!!1" entry it shares with the WAVE container.
#include "engine/wave_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/builtins.h"
#include "engine/wave_in.h"
#include "platform/kernel/vxkernel.h"

namespace vx::wave {
namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

constexpr uint32_t kPlainFmtSize = 18;
constexpr uint32_t kExtensibleFmtSize = 40;
// The buffer handed out by out_poll holds one second of audio, but never more
// than this (whole frames): a format claiming gigabytes per second gets
// smaller blocks instead of an allocation its file cannot justify.
constexpr uint64_t kMaxBlockBytes = 4u << 20;
// Longest target path taken; a longer one is refused, never cut to another name.
constexpr size_t kPathBytes = 8192;

// The KSDATAFORMAT_SUBTYPE_PCM GUID 00000001-0000-0010-8000-00AA00389B71 in
// its stored byte order; the first word becomes 3 for IEEE float.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Writer {
  vxk_file* file = nullptr;  // the temporary file; the target is replaced at close
  uint32_t block_align = 0;
  uint32_t fmt_size = 0;
  std::vector<uint8_t> header;  // as written at open, both sizes 0
  uint64_t data_bytes = 0;
  bool write_failed = false;
  std::unique_ptr<uint8_t[]> buffer;  // not zero-filled: only written bytes go out
  uint32_t buffer_bytes = 0;
};

Writer g_writer;
std::atomic_int g_language{0};
std::atomic_bool g_discard{false};
std::atomic<CloseResult> g_last_close{CloseResult::kNone};

uint32_t fmt_size_for(const AudioFormat& f) {
  return f.sample_format == SAMPLE_PLAIN ? kPlainFmtSize : kExtensibleFmtSize;
}

// The header with both sizes 0; they are written at close.
std::vector<uint8_t> build_header(const AudioFormat& f, uint32_t block_align) {
  const uint32_t fmt_size = fmt_size_for(f);
  std::vector<uint8_t> h(28 + fmt_size, 0);
  std::memcpy(&h[0], "RIFF", 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], fmt_size);
  const bool extensible = fmt_size == kExtensibleFmtSize;
  put16(&h[20], extensible ? 0xFFFE : 1);
  put16(&h[22], f.channels);
  put32(&h[24], f.rate);
  put32(&h[28], block_align * f.rate);
  put16(&h[32], block_align);
  put16(&h[34], f.bits);
  put16(&h[36], extensible ? 22 : 0);
  if (extensible) {
    put16(&h[38], f.bits);
    put32(&h[40], f.channel_mask);
    put32(&h[44], f.sample_format == SAMPLE_FLOAT ? 3 : 1);
    std::memcpy(&h[48], kSubFormatTail, sizeof kSubFormatTail);
  }
  std::memcpy(&h[20 + fmt_size], "data", 4);
  return h;
}

// The output path as multibyte text; false when empty or too long to hold.
bool target_path(const TextRef* target, char* out, size_t cap) {
  if (!target || !target->text) return false;
  size_t units = 0;
  switch (VX_TEXT_KIND(target->type)) {
    case 2: units = vxk_utf16_to_mb(static_cast<const uint16_t*>(target->text), out, cap); break;
    case 3: units = vxk_utf8_to_mb(static_cast<const char*>(target->text), out, cap); break;
    default: {
      const int n = std::snprintf(out, cap, "%s", static_cast<const char*>(target->text));
      units = n < 0 ? cap : static_cast<size_t>(n);
      break;
    }
  }
  return out[0] != '\0' && units + 1 < cap;
}

// Writes the two size words and makes the temporary file the target.  The
// header from the RIFF size to the data size goes out again in one write
// (one seek and one write instead of two of each).
bool finish_file(Writer& w) {
  std::vector<uint8_t>& h = w.header;
  put32(&h[4], static_cast<uint32_t>(w.data_bytes + w.fmt_size + 20));
  put32(&h[24 + w.fmt_size], static_cast<uint32_t>(w.data_bytes));
  const uint32_t span = static_cast<uint32_t>(h.size() - 4);
  const bool ok = vxk_file_seek(w.file, 4) && vxk_file_write(w.file, &h[4], span) == span;
  if (!ok) {
    vxk_file_close(w.file);
    return false;
  }
  return vxk_file_commit(w.file) != 0;
}

void wr_close() {
  Writer& w = g_writer;
  if (!w.file) return;
  // A conversion that failed, was interrupted or produced nothing leaves the
  // target as it was (and no new file): closing drops the temporary file.
  CloseResult result;
  if (g_discard.exchange(false)) {
    vxk_file_close(w.file);
    result = CloseResult::kDiscarded;
  } else if (w.write_failed) {
    vxk_file_close(w.file);
    result = CloseResult::kWriteFailed;
  } else if (w.data_bytes == 0) {
    vxk_file_close(w.file);
    result = CloseResult::kEmpty;
  } else {
    result = finish_file(w) ? CloseResult::kCommitted : CloseResult::kWriteFailed;
  }
  g_last_close.store(result);
  w.file = nullptr;
  w.buffer.reset();
  w.buffer_bytes = 0;
}

int32_t wr_open(const AudioFormat* format, const TextRef* target, uint32_t* block) {
  wr_close();  // a file left open by a missed close is finished first
  g_discard.store(false);
  char path[kPathBytes];
  if (!format || !target_path(target, path, sizeof path)) return 0;
  // Sizes in 64 bits, refused when the header's 16- and 32-bit fields cannot
  // hold them (a block align of 65,536 would be written as 0).
  const uint64_t block_align = uint64_t{format->channels} * format->bits / 8;
  const uint64_t bytes_per_second = block_align * format->rate;
  if (block_align == 0 || block_align > 0xFFFF || bytes_per_second == 0 || bytes_per_second > 0xFFFFFFFFu) return 0;
  uint64_t buffer_bytes =
      bytes_per_second <= kMaxBlockBytes ? bytes_per_second : std::max(block_align, kMaxBlockBytes / block_align * block_align);
  // About one second in whole calls of a decoder that says its largest call
  // (in whole frames): the player then decodes straight into the block
  // instead of splitting a call across two blocks through its own buffer.
  const uint64_t call_bytes = format->max_decode_bytes;
  if (call_bytes && call_bytes % block_align == 0) {
    const uint64_t calls = std::max<uint64_t>(1, (buffer_bytes + call_bytes / 2) / call_bytes);
    if (calls * call_bytes <= kMaxBlockBytes) buffer_bytes = calls * call_bytes;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_bytes]);
  if (!buffer) return 0;
  vxk_file* f = vxk_file_create_replacing(path);
  if (!f) return 0;
  std::vector<uint8_t> header = build_header(*format, static_cast<uint32_t>(block_align));
  if (vxk_file_write(f, header.data(), static_cast<uint32_t>(header.size())) != header.size()) {
    vxk_file_close(f);
    return 0;
  }
  Writer& w = g_writer;
  w.file = f;
  w.block_align = static_cast<uint32_t>(block_align);
  w.fmt_size = fmt_size_for(*format);
  w.header = std::move(header);
  w.data_bytes = 0;
  w.write_failed = false;
  w.buffer = std::move(buffer);
  w.buffer_bytes = static_cast<uint32_t>(buffer_bytes);
  g_last_close.store(CloseResult::kNone);
  if (block) *block = w.buffer_bytes;
  return 1;
}

int32_t wr_set_event(void**, uint32_t caps[2]) {
  // Never signals: the player polls, and the writer always has room.
  if (caps) caps[0] = caps[1] = 0;
  return 1;
}

void wr_pause(int32_t) {}

int32_t wr_poll(void** buffer) {
  if (!g_writer.file) {
    // Nothing open (a refused reopen): no buffer to fill.
    if (buffer) *buffer = nullptr;
    return 0;
  }
  if (buffer) *buffer = g_writer.buffer.get();
  return 2;
}

int32_t wr_write(uint32_t bytes, int32_t) {
  Writer& w = g_writer;
  if (!w.file) return 0;
  if (w.write_failed) return 0;
  bytes = std::min(bytes, w.buffer_bytes);
  // The RIFF size word must stay within 32 bits: a file that reached the limit
  // ends the conversion instead of getting wrapped sizes.
  if (w.data_bytes + bytes + w.fmt_size + 20 > 0xFFFFFFFFu) {
    w.write_failed = true;
    return 0;
  }
  const uint32_t written = vxk_file_write(w.file, w.buffer.get(), bytes);
  w.data_bytes += written;
  // A failed write (disk full) ends the conversion; the file is then never
  // made the target.
  if (written != bytes) w.write_failed = true;
  return written == bytes;
}

uint64_t wr_position() { return g_writer.block_align ? g_writer.data_bytes / g_writer.block_align : 0; }

}  // namespace

OutputTable writer_table() {
  return OutputTable{wave_entry, wr_open, wr_set_event, wr_close, wr_pause, wr_poll, wr_write, wr_position};
}

uint32_t header_bytes(const AudioFormat& format) { return 28 + fmt_size_for(format); }

CloseResult last_close() { return g_last_close.load(); }
void discard_on_close() { g_discard.store(true); }
bool is_writer(const OutputTable& table) { return table.out_close == wr_close; }

}  // namespace vx::wave

namespace vx {

int32_t wave_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_INPUT, VX_ID('W', 'A', 'V', 'E'), PK_INPUT | PK_OUTPUT | PK_STREAM | PK_FILE_SOURCE};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      if (const auto* host = reinterpret_cast<const HostServices*>(a3)) wave::set_file_stream(host->file_stream);
      table->stream = wave::container_table();
      table->output = wave::writer_table();
      return PK_OUTPUT | PK_STREAM;
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      wave::g_language = static_cast<int>(a2);
      return 1;
    case PM_IS_FILE_OUTPUT:
      return 1;
    case PM_GET_EXTENSIONS:
    case PM_GET_NAME:
    case PM_GET_OUTPUT_EXT:
    case PM_GET_SHORT_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      const char* text = msg == PM_GET_NAME        ? "RIFF Wave"
                         : msg == PM_GET_SHORT_NAME ? (wave::g_language.load() ? "WAVE Convert" : "WAVEファイルに変換")
                                                    : "wav";
      *ref = TextRef{text, TEXT_ANSI};
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace vx
