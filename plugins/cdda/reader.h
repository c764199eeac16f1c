// Reads one audio track of a disc as 16-bit stereo PCM at 44.1 kHz, sector by
// sector: through cdparanoia's error correction, or straight from the drive.
#pragma once
#include <cstdint>

#include "plugins/cdda/disc.h"

typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace vx::cdda {

enum ReadMode : int32_t {
  kReadFull = 0,     // paranoia: verify overlaps and repair scratches
  kReadOverlap = 1,  // paranoia: overlap checking only (faster, no scratch repair)
  kReadRaw = 2,      // no correction: sectors as the drive returns them
  kReadModes = 3
};

class TrackReader {
 public:
  TrackReader() = default;
  ~TrackReader();
  TrackReader(const TrackReader&) = delete;
  TrackReader& operator=(const TrackReader&) = delete;

  // Opens audio track `k` of `disc` (which must outlive the reader).
  bool open(const Disc& disc, int k, ReadMode mode);
  uint64_t frames() const { return uint64_t(track_.last_lsn - track_.first_lsn + 1) * kFramesPerSector; }
  // Positions at sample frame `frame` (clamped to the track); returns it.
  uint64_t seek(uint64_t frame);
  // Copies up to `max_sectors` sectors' worth of PCM into `out`; returns the
  // bytes written, 0 at the end of the track or on a read error.
  uint32_t read(uint8_t* out, uint32_t max_sectors);

 private:
  CdIo_t* cdio_ = nullptr;
  cdrom_drive_t* drive_ = nullptr;
  cdrom_paranoia_t* paranoia_ = nullptr;
  AudioTrack track_{};
  int32_t next_lsn_ = 0;      // the next sector to read
  uint32_t skip_bytes_ = 0;   // bytes of the next sector before the sought frame
};

}  // namespace vx::cdda
