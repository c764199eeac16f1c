// The back end over libcdio: one Disc per query or per open track.
#include "plugins/cdda/backend.h"

#include <cstring>
#include <new>
#include <string>

#include "plugins/cdda/disc.h"
#include "plugins/cdda/reader.h"

namespace vx::cdda {
namespace {

// Members are destroyed in reverse order, so the reader goes before the disc it was opened on.
struct Track {
  Disc disc;
  TrackReader reader;
  int k = 0;
};

int track_count(const char* device) {
  Disc disc;
  return disc.open(device ? device : "");
}

void* open_track(const char* device, int k, int32_t mode) {
  auto* t = new (std::nothrow) Track();
  if (!t) return nullptr;
  // A mode outside 0 to kReadModes - 1 falls back to kReadFull.
  const ReadMode m = mode >= 0 && mode < kReadModes ? ReadMode(mode) : kReadFull;
  // With k at least 1, a count of 0 or -2 fails here, before the reader is touched.
  if (t->disc.open(device ? device : "") < k || !t->reader.open(t->disc, k, m)) {
    delete t;
    return nullptr;
  }
  t->k = k;
  return t;
}

void close_track(void* track) { delete static_cast<Track*>(track); }
uint64_t frames(void* track) { return static_cast<Track*>(track)->reader.frames(); }
uint64_t seek(void* track, uint64_t frame) { return static_cast<Track*>(track)->reader.seek(frame); }
uint32_t read(void* track, uint8_t* out, uint32_t max_sectors) {
  return static_cast<Track*>(track)->reader.read(out, max_sectors);
}

// An open track answers from its own disc, and device is then ignored.
size_t text(void* track, const char* device, int k, int field, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  Disc own;
  const Disc* disc = &own;
  if (track) {
    disc = &static_cast<Track*>(track)->disc;
  } else if (own.open(device ? device : "") < k) {
    return 0;
  }
  const std::string s = field == CDDA_TEXT_PERFORMER ? disc->text_performer(k) : disc->text_title(k);
  // One byte is kept for the terminator: with cap 5, "Song 2" becomes "Song" and 4 is returned.
  const size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return n;
}

// Positional, so the order must follow CddaBackend's fields.
constexpr CddaBackend kBackend = {track_count, open_track, close_track, frames, seek, read, text};

}  // namespace
}  // namespace vx::cdda

// C linkage keeps the name unmangled, matching VX_CDDA_BACKEND_NAME for lookup.
extern "C" __attribute__((visibility("default"))) const CddaBackend* vx_cdda_backend(void) {
  return &vx::cdda::kBackend;
}
