/*
 * Finds the audio tracks of a CD or disc image through libcdio and reads their CD-Text. A
 * successful open comes first: it takes the handle and counts the audio tracks, and the lookups
 * rely on both. A track lookup walks the disc's track list again rather than a stored table, and
 * the CD-Text getters go through that same lookup to turn an audio index into the disc's own
 * number.
 */
#include "plugins/cdda/disc.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace vx::cdda {
namespace {

// libcdio logs image oddities (short pregaps ...) to stderr; the player keeps
// no log, and what matters reaches the caller as a result.
void quiet_log(cdio_log_level_t, const char*) {}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length test comes first, so the pointer cannot start before the string. DISC.CUE matches
  // ".cue".
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Opens an image by its extension, a device otherwise.
CdIo_t* open_source(const std::string& path) {
  if (ends_with(path, ".cue")) return cdio_open_cue(path.c_str());
  if (ends_with(path, ".toc")) return cdio_open(path.c_str(), DRIVER_CDRDAO);
  if (ends_with(path, ".nrg")) return cdio_open(path.c_str(), DRIVER_NRG);
  return cdio_open(path.c_str(), DRIVER_DEVICE);
}

}  // namespace

Disc::~Disc() {
  if (cdio_) cdio_destroy(cdio_);
}

int Disc::open(const std::string& device) {
  cdio_log_set_handler(quiet_log);
  std::string path = device;
  if (path.empty()) {
    char* found = cdio_get_default_device(nullptr);
    if (!found) return kNoDrive;
    path = found;
    cdio_free(found);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kNoDrive;
  // A drive node exists: from here on a failure means no readable disc.
  cdio_ = open_source(path);
  // stat follows links, so /dev/cdrom is judged by the node it points to. A block device that will
  // not open gives 0, an image file that will not open gives -2.
  if (!cdio_) return S_ISBLK(st.st_mode) ? 0 : kNoDrive;
  const track_t first = cdio_get_first_track_num(cdio_);
  const track_t n = cdio_get_num_tracks(cdio_);
  if (first == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK) return 0;
  count_ = 0;
  for (int t = first; t < first + n; ++t)
    if (cdio_get_track_format(cdio_, track_t(t)) == TRACK_FORMAT_AUDIO) ++count_;
  return count_;
}

bool Disc::track(int k, AudioTrack* out) const {
  if (!cdio_ || k < 1 || k > count_) return false;
  const track_t first = cdio_get_first_track_num(cdio_);
  const track_t n = cdio_get_num_tracks(cdio_);
  int seen = 0;
  for (int t = first; t < first + n; ++t) {
    // The short circuit advances seen for audio tracks only: with data in track 1 and audio in 2
    // to 5, k = 1 yields number 2.
    if (cdio_get_track_format(cdio_, track_t(t)) != TRACK_FORMAT_AUDIO || ++seen != k) continue;
    out->number = t;
    out->first_lsn = cdio_get_track_lsn(cdio_, track_t(t));
    out->last_lsn = cdio_get_track_last_lsn(cdio_, track_t(t));
    // A false result can come after out was filled, so callers must test it before using the
    // sectors.
    return out->first_lsn != CDIO_INVALID_LSN && out->last_lsn >= out->first_lsn;
  }
  return false;
}

std::string Disc::cdtext(int field, int k) const {
  if (!cdio_) return {};
  int number = 0;
  if (k > 0) {
    AudioTrack t;
    if (!track(k, &t)) return {};
    // CD-Text is keyed by the disc's own track number, not by k; number 0 addresses the disc
    // itself.
    number = t.number;
  }
  cdtext_t* text = cdio_get_cdtext(cdio_);
  if (!text) return {};
  const char* s = cdtext_get_const(text, cdtext_field_t(field), track_t(number));
  return s ? std::string(s) : std::string();
}

std::string Disc::text_title(int k) const { return cdtext(CDTEXT_FIELD_TITLE, k); }
std::string Disc::text_performer(int k) const { return cdtext(CDTEXT_FIELD_PERFORMER, k); }

}  // namespace vx::cdda
