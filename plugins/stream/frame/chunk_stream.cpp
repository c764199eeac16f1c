#include "plugins/stream/frame/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx::stream {

void adts_template(uint8_t c0, uint8_t c1, uint8_t out[7]) {
  const unsigned frequency_index = (c0 & 7u) << 1 | c1 >> 7;
  const unsigned channel_config = (c1 >> 3) & 15u;
  out[0] = 0xFF;
  out[1] = 0xF1;  // sync, MPEG-4, no CRC
  out[2] = static_cast<uint8_t>(0x40 | frequency_index << 2 | ((channel_config >> 2) & 1));
  out[3] = static_cast<uint8_t>((channel_config & 3) << 6);
  out[4] = 0;
  out[5] = 0x1F;
  out[6] = 0x3C;
}

void adts_header(const uint8_t tmpl[7], uint32_t payload_size, uint8_t out[7]) {
  const uint32_t frame_length = payload_size + 7;
  std::memcpy(out, tmpl, 7);
  out[3] = static_cast<uint8_t>(tmpl[3] | ((frame_length >> 11) & 3));
  out[4] = static_cast<uint8_t>(frame_length >> 3);
  out[5] = static_cast<uint8_t>(tmpl[5] | (frame_length & 7) << 5);
}

ChunkTableBuilder::ChunkTableBuilder(uint64_t file_size, size_t initial_capacity) : file_size_(file_size) {
  try {
    // No container spends fewer than 8 bytes of file per chunk, so a small
    // file never gets the whole initial room.
    chunks_.reserve(std::min<uint64_t>(initial_capacity, file_size / 8 + 1));
  } catch (const std::bad_alloc&) {
  }
}

bool ChunkTableBuilder::add(uint64_t offset, uint64_t size) {
  if (offset >= file_size_ || size == 0) return true;
  size = std::min<uint64_t>({size, file_size_ - offset, 0xFFFFFFFFu});
  try {
    chunks_.push_back(Chunk{offset, static_cast<uint32_t>(size)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  payload_bytes_ += size;
  return true;
}

bool StreamState::finish(std::vector<Chunk>&& table, Framing how) {
  chunks = std::move(table);
  framing = how;
  if (chunks.size() > 0xFFFFFFFFu) return false;
  uint64_t total = 0;
  for (const Chunk& c : chunks) total += c.size;
  if (how == Framing::adts) total += 7 * uint64_t{chunks.size()};
  if (total > 0xFFFFFFFFu) return false;
  total_length = static_cast<uint32_t>(total);
  chunk_index = 0;
  chunk_offset = 0;
  header_delivered = 0;
  header_pending = true;
  return true;
}

bool StreamState::set_reorder(Reorder how, uint32_t channel_count) {
  reorder = how;
  group_delivered = 0;
  switch (how) {
    case Reorder::none: reorder_group = 0; return true;
    case Reorder::swap16: reorder_group = 2; return true;
    case Reorder::dvd_lpcm24:
      if (channel_count == 0 || 6 * channel_count > sizeof group_buf) return false;
      reorder_group = 6 * channel_count;
      return true;
  }
  return false;
}

// Reads of the payloads; each chunk goes from the file straight into the
// caller's buffer.  A short file read still moves on to the next chunk.
uint32_t StreamState::read_plain(uint8_t* out, uint32_t length) {
  uint32_t done = 0;
  const uint32_t count = static_cast<uint32_t>(chunks.size());
  while (chunk_index < count && done < length) {
    const Chunk& c = chunks[chunk_index];
    const uint32_t rest = c.size - chunk_offset;
    const uint32_t want = length - done;
    if (want < rest) {
      const uint32_t got = file.read_at(c.offset + chunk_offset, out + done, want);
      chunk_offset += got;
      return done + got;
    }
    done += file.read_at(c.offset + chunk_offset, out + done, rest);
    ++chunk_index;
    chunk_offset = 0;
  }
  return done;
}

uint32_t StreamState::read_adts(uint8_t* out, uint32_t length) {
  uint32_t done = 0;
  const uint32_t count = static_cast<uint32_t>(chunks.size());
  while (chunk_index < count && done < length) {
    const Chunk& c = chunks[chunk_index];
    if (header_pending) {
      adts_header(adts_tmpl, c.size, adts_cur);
      const uint32_t rest = 7 - header_delivered;
      const uint32_t n = std::min(rest, length - done);
      std::memcpy(out + done, adts_cur + header_delivered, n);
      done += n;
      if (n < rest) {
        header_delivered += n;
        return done;
      }
      header_delivered = 0;
      header_pending = false;
      if (done == length) return done;
    }
    const uint32_t rest = c.size - chunk_offset;
    const uint32_t want = length - done;
    if (want < rest) {
      const uint32_t got = file.read_at(c.offset + chunk_offset, out + done, want);
      chunk_offset += got;
      return done + got;
    }
    done += file.read_at(c.offset + chunk_offset, out + done, rest);
    ++chunk_index;
    chunk_offset = 0;
    header_pending = true;
  }
  return done;
}

void StreamState::reorder_in_place(uint8_t* p, uint32_t groups) const {
  if (reorder == Reorder::swap16) {
    for (uint32_t i = 0; i < groups; ++i, p += 2) std::swap(p[0], p[1]);
    return;
  }
  // DVD 24-bit: 2 frames x C channels = S samples; S big-endian 16-bit high
  // parts, then S low bytes.  Out: S little-endian 24-bit samples.
  const uint32_t samples = reorder_group / 3;
  uint8_t in[sizeof group_buf];
  for (uint32_t g = 0; g < groups; ++g, p += reorder_group) {
    std::memcpy(in, p, reorder_group);
    for (uint32_t k = 0; k < samples; ++k) {
      p[3 * k] = in[2 * samples + k];
      p[3 * k + 1] = in[2 * k + 1];
      p[3 * k + 2] = in[2 * k];
    }
  }
}

// The reordered stream runs whole groups through the raw read; a group cut by
// the caller's length is kept in group_buf and handed out by the next call.
uint32_t StreamState::read_reordered(uint8_t* out, uint32_t length) {
  const uint32_t g = reorder_group;
  uint32_t done = 0;
  if (group_delivered) {
    const uint32_t n = std::min(length, g - group_delivered);
    std::memcpy(out, group_buf + group_delivered, n);
    group_delivered = (group_delivered + n == g) ? 0 : group_delivered + n;
    done = n;
  }
  const uint32_t whole = (length - done) / g * g;
  if (whole) {
    const uint32_t got = read_raw(out + done, whole);
    reorder_in_place(out + done, got / g);
    done += got;
    if (got < whole) return done;  // end of stream (a last partial group stays as it is)
  }
  const uint32_t rest = length - done;
  if (rest) {
    const uint32_t got = read_raw(group_buf, g);
    if (got < g) {  // end of stream inside a group: deliver what is there
      std::memcpy(out + done, group_buf, std::min(rest, got));
      return done + std::min(rest, got);
    }
    reorder_in_place(group_buf, 1);
    std::memcpy(out + done, group_buf, rest);
    group_delivered = rest;
    done += rest;
  }
  return done;
}

uint32_t StreamState::read(void* buffer, uint32_t length) {
  if (!buffer || length == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  return reorder == Reorder::none ? read_raw(out, length) : read_reordered(out, length);
}

void StreamState::seek_raw(uint32_t a) {
  a = std::min(a, total_length);
  const uint32_t count = static_cast<uint32_t>(chunks.size());
  const uint32_t head = framing == Framing::adts ? 7 : 0;
  uint64_t s = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t end = s + head + chunks[i].size;
    if (a < end) {
      chunk_index = i;
      if (a < s + head) {
        chunk_offset = 0;
        header_delivered = static_cast<uint32_t>(a - s);
        header_pending = true;
      } else {
        chunk_offset = static_cast<uint32_t>(a - s - head);
        header_delivered = 0;
        header_pending = false;
      }
      file.seek(chunks[i].offset + chunk_offset);
      return;
    }
    s = end;
  }
  chunk_index = count;
  chunk_offset = 0;
  header_delivered = 0;
  header_pending = true;
}

void StreamState::seek(uint32_t offset) {
  if (reorder == Reorder::none) {
    seek_raw(offset);
    return;
  }
  offset = std::min(offset, total_length);
  const uint32_t g = reorder_group;
  const uint32_t inside = offset % g;
  seek_raw(offset - inside);
  group_delivered = 0;
  if (inside && read_raw(group_buf, g) == g) {
    reorder_in_place(group_buf, 1);
    group_delivered = inside;
  }
}

bool StreamState::query(uint32_t what, StreamQuery* out) const {
  if (!out) return false;
  switch (what) {
    case SQ_LENGTH:
      out->answer.length.low = total_length;
      out->answer.length.high = 0;
      break;
    case SQ_DESCRIPTION:
      std::memcpy(out->answer.words, reserved, sizeof reserved);
      break;
    case SQ_CAN_SEEK:
      out->answer.words[0] = 1;
      break;
    case SQ_FRAME_COUNT:
      out->answer.words[0] = static_cast<uint32_t>(chunks.size());
      break;
    case SQ_FRAME_SIZES: {
      uint32_t* sizes = out->answer.frame_sizes;
      if (!sizes) return false;
      for (uint32_t i = 0; i < chunks.size(); ++i) sizes[i] = stream_size(i);
      break;
    }
    default:
      return false;
  }
  out->what = what;
  return true;
}

}  // namespace vx::stream
