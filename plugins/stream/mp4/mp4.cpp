#include "plugins/stream/mp4/mp4.h"

#include <algorithm>

#include "plugins/stream/frame/bytes.h"
#include "plugins/stream/frame/stream_plugin.h"

namespace vx::stream::mp4 {
namespace {

const PluginIdentity kIdentity{VX_ID('s', 'M', 'P', '4'), PK_STREAM | PK_MULTITRACK, "mp4:m4a:m4v", "MP4 Stream",
                               message, probe};

// Containers nest only a few levels in real files; a deeper nesting is taken
// as damage rather than recursed into without end.
constexpr int kMaxDepth = 16;

// A box payload: [start, end) clipped to the file.
struct Range {
  uint64_t start, end;
  uint64_t size() const { return end - start; }
};

class Walker {
 public:
  Walker(ParseReader& in, std::vector<Track>* tracks) : in_(in), tracks_(tracks) {}

  bool walk(uint64_t pos, uint64_t end, int depth) {
    if (depth > kMaxDepth) return false;
    while (pos < end) {
      uint8_t h[16];
      if (in_.read_at(pos, h, 8) != 8) return false;
      uint64_t size = be32(h);
      const uint32_t type = be32(h + 4);
      uint64_t header = 8;
      if (size == 1) {
        if (in_.read_at(pos + 8, h + 8, 8) != 8) return false;
        size = be64(h + 8);
        header = 16;
      }
      if (size < header) return false;  // includes the sizes 0 to 7
      // The payload is cut at the end of the file; a size running past it
      // ends this level after the box.
      const uint64_t room = in_.size() > pos ? in_.size() - pos : 0;
      const uint64_t start = pos + header;
      const Range payload{start, std::max(start, pos + std::min(size, room))};
      if (!dispatch(type, payload, depth)) return false;
      if (size >= room) break;
      pos += size;
    }
    return true;
  }

 private:
  bool dispatch(uint32_t type, Range p, int depth) {
    switch (type) {
      case fourcc("trak"):
        if (tracks_->size() < kMaxTracks) {
          tracks_->emplace_back();
          current_ = &tracks_->back();
        } else {
          current_ = nullptr;  // an unrecorded track: its tables go nowhere
        }
        return walk(p.start, p.end, depth + 1);
      case fourcc("moov"): case fourcc("mdia"): case fourcc("minf"): case fourcc("stbl"):
      case fourcc("edts"): case fourcc("udta"):
        return walk(p.start, p.end, depth + 1);
      case fourcc("stsd"): if (current_) read_stsd(p); return true;
      case fourcc("stsc"): if (current_) read_stsc(p); return true;
      case fourcc("stsz"): if (current_) read_stsz(p); return true;
      case fourcc("stco"): if (current_) read_offsets(p, 4); return true;
      case fourcc("co64"): if (current_) read_offsets(p, 8); return true;
      default: return true;
    }
  }

  // Reads `count` big-endian words of `width` bytes at `pos`, at most what the
  // payload holds.
  template <typename T>
  void read_words(uint64_t pos, const Range& p, uint32_t count, uint32_t width, std::vector<T>* out) {
    const uint64_t room = pos < p.end ? (p.end - pos) / width : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, room));
    out->assign(n, 0);
    uint8_t buf[4096];
    for (uint32_t i = 0; i < n;) {
      const uint32_t batch = std::min<uint32_t>(n - i, sizeof buf / width);
      if (in_.read_at(pos + uint64_t{i} * width, buf, batch * width) != batch * width) {
        out->resize(i);
        return;
      }
      for (uint32_t k = 0; k < batch; ++k)
        (*out)[i + k] = static_cast<T>(width == 8 ? be64(buf + 8 * k) : be32(buf + 4 * k));
      i += batch;
    }
  }

  void read_stsd(Range p) {
    uint8_t h[8];
    if (p.size() < 8 || in_.read_at(p.start, h, 8) != 8) return;
    const uint32_t count = be32(h + 4);
    uint64_t pos = p.start + 8;
    for (uint32_t i = 0; i < count && pos + 8 <= p.end; ++i) {
      if (in_.read_at(pos, h, 8) != 8) return;
      const uint32_t size = be32(h);
      const uint32_t type = be32(h + 4);
      if (size < 8) return;
      const Range entry{pos + 8, std::min(pos + size, p.end)};
      switch (type) {
        case fourcc("mp4a"): current_->kind = kAudio; read_mp4a(entry); break;
        case fourcc("ac-3"): current_->kind = kAudio; current_->object_type = kObjectAc3; break;
        case fourcc("mp4v"): current_->kind = kMp4v; break;
        case fourcc("mp4s"): current_->kind = kMp4s; break;
        default: current_->kind = kOther; break;
      }
      pos += size;
    }
  }

  void read_mp4a(Range e) {
    uint8_t body[28];
    if (e.size() < 28 || in_.read_at(e.start, body, 28) != 28) return;
    current_->channels = be16(body + 16);
    current_->sample_bits = be16(body + 18);
    current_->rate = be16(body + 24);
    // The configuration is read only from an "esds" right after the body.
    uint8_t h[8];
    const uint64_t at = e.start + 28;
    if (at + 8 > e.end || in_.read_at(at, h, 8) != 8 || be32(h + 4) != fourcc("esds") || be32(h) < 8) return;
    read_esds(Range{at + 8, std::min(at + be32(h), e.end)});
  }

  // Descriptor sizes: up to 4 bytes of 7 bits, the high bit saying more follow.
  bool read_size(uint64_t* pos, const Range& p, uint32_t* size) {
    *size = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (*pos >= p.end || in_.read_at((*pos)++, &b, 1) != 1) return false;
      *size = *size << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return true;
  }
  bool read_byte(uint64_t* pos, const Range& p, uint8_t* b) {
    return *pos < p.end && in_.read_at((*pos)++, b, 1) == 1;
  }

  void read_esds(Range p) {
    uint64_t pos = p.start + 4;  // version and flags
    uint8_t tag;
    uint32_t size;
    if (!read_byte(&pos, p, &tag)) return;
    if (tag == 3) {  // ES descriptor: ES id and flags follow its size
      if (!read_size(&pos, p, &size) || size < 20) return;
      pos += 3;
    } else {
      pos += 2;
    }
    if (!read_byte(&pos, p, &tag) || tag != 4 || !read_size(&pos, p, &size) || size <= 12) return;
    uint8_t config[13];
    if (pos + 13 > p.end || in_.read_at(pos, config, 13) != 13) return;
    pos += 13;
    current_->object_type = config[0];
    current_->max_bitrate = be32(config + 5);
    current_->avg_bitrate = be32(config + 9);
    if (!read_byte(&pos, p, &tag) || tag != 5 || !read_size(&pos, p, &size)) return;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, pos < p.end ? p.end - pos : 0));
    current_->decoder_info.assign(n, 0);
    if (in_.read_at(pos, current_->decoder_info.data(), n) != n) current_->decoder_info.clear();
  }

  void read_stsc(Range p) {
    uint8_t h[8];
    if (p.size() < 8 || in_.read_at(p.start, h, 8) != 8) return;
    std::vector<uint32_t> words;
    read_words(p.start + 8, p, static_cast<uint32_t>(std::min<uint64_t>(be32(h + 4) * uint64_t{3}, 0xFFFFFFFFu)),
               4, &words);
    current_->stsc.clear();
    for (size_t i = 0; i + 3 <= words.size(); i += 3)
      current_->stsc.push_back(StscEntry{words[i], words[i + 1], words[i + 2]});
  }

  void read_stsz(Range p) {
    uint8_t h[12];
    if (p.size() < 12 || in_.read_at(p.start, h, 12) != 12) return;
    current_->constant_size = be32(h + 4);
    current_->sample_count = be32(h + 8);
    current_->sizes.clear();
    if (current_->constant_size == 0) {
      read_words(p.start + 12, p, current_->sample_count, 4, &current_->sizes);
      current_->sample_count = static_cast<uint32_t>(current_->sizes.size());
    }
  }

  void read_offsets(Range p, uint32_t width) {
    uint8_t h[8];
    if (p.size() < 8 || in_.read_at(p.start, h, 8) != 8) return;
    read_words(p.start + 8, p, be32(h + 4), width, &current_->chunk_offsets);
  }

  ParseReader& in_;
  std::vector<Track>* tracks_;
  Track* current_ = nullptr;
};

}  // namespace

bool walk_file(ParseReader& in, std::vector<Track>* tracks) {
  if (in.size() < 8) return false;
  Walker w(in, tracks);
  return w.walk(0, in.size() - 8, 0);
}

void build_samples(const Track& t, ChunkTableBuilder* out, bool merge_constant) {
  const uint64_t chunk_count = t.chunk_offsets.size();
  if (chunk_count == 0 || t.stsc.empty()) return;
  uint64_t size_count = t.constant_size ? t.sample_count : t.sizes.size();
  if (t.constant_size) {
    // Samples in a well-formed file do not overlap, so no more of them fit
    // than the file's size allows.  Samples that each become an entry (ADTS
    // framing) are taken as at least 8 bytes each, so that the table stays
    // within twice the file's size whatever the header claims.
    const uint64_t least = merge_constant ? t.constant_size : std::max<uint64_t>(t.constant_size, 8);
    size_count = std::min<uint64_t>(size_count, out->file_size() / least);
  }
  auto size_of = [&](uint64_t i) { return t.constant_size ? t.constant_size : t.sizes[i]; };

  if (size_count == chunk_count) {
    for (uint64_t j = 0; j < chunk_count; ++j)
      if (!out->add(t.chunk_offsets[j], size_of(j))) return;
    return;
  }
  if (chunk_count < t.stsc.back().first_chunk) return;
  uint64_t produced = 0;
  for (size_t e = 0; e < t.stsc.size() && produced < size_count; ++e) {
    const uint64_t first = std::max<uint32_t>(t.stsc[e].first_chunk, 1);
    const uint64_t next = e + 1 < t.stsc.size() ? t.stsc[e + 1].first_chunk : chunk_count + 1;
    for (uint64_t c = first; c < next && c <= chunk_count && produced < size_count; ++c) {
      uint64_t offset = t.chunk_offsets[c - 1];
      const uint64_t in_chunk = std::min<uint64_t>(t.stsc[e].samples_per_chunk, size_count - produced);
      if (t.constant_size && merge_constant) {
        // The samples of one chunk lie back to back: one entry for all of
        // them, so the table grows with the file's chunk table, not with the
        // sample count a header claims.
        if (!out->add(offset, in_chunk * t.constant_size)) return;
        produced += in_chunk;
        continue;
      }
      for (uint64_t k = 0; k < in_chunk; ++k) {
        const uint32_t size = size_of(produced++);
        if (!out->add(offset, size)) return;
        offset += size;
      }
    }
  }
}

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  return plugin_message(kIdentity, a0, msg, a2, a3);
}

int32_t probe(OpenRequest* request) {
  try {
    auto st = probe_open(request);
    if (!st) return 0;
    std::vector<Track> tracks;
    {
      auto reader = std::make_unique<ParseReader>(st->file);
      if (!walk_file(*reader, &tracks)) return 0;
    }
    const Track* chosen = nullptr;
    for (const Track& t : tracks)
      if (t.kind == kAudio) chosen = &t;
    if (!chosen) return 0;

    const char* type = nullptr;
    switch (chosen->object_type) {
      case 0x40: case 0x67:
        if (chosen->decoder_info.size() < 2) return 0;
        st->codec = kAac;
        type = "aac";
        adts_template(chosen->decoder_info[0], chosen->decoder_info[1], st->adts_tmpl);
        break;
      case 0x69: case 0x6B: st->codec = kMp3; type = "mp3"; break;
      case kObjectAc3: st->codec = kAc3; type = "ac3"; break;
      default: return 0;
    }
    if (st->codec != kAc3) {
      st->channels = chosen->channels;
      st->bits = chosen->sample_bits;
      st->rate = chosen->rate;
    }
    ChunkTableBuilder samples(st->file.size());
    // Plain streams are the payloads back to back, so constant-size samples
    // merge per chunk; ADTS needs one header, hence one entry, per sample.
    build_samples(*chosen, &samples, st->codec != kAac);
    if (!st->finish(std::move(samples.chunks()), st->codec == kAac ? Framing::adts : Framing::plain)) return 0;
    probe_fill(request, kIdentity, std::move(st), type, 0);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace vx::stream::mp4
