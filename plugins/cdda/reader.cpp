#include "plugins/cdda/reader.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vx::cdda {

TrackReader::~TrackReader() {
  if (paranoia_) cdio_paranoia_free(paranoia_);
  // The drive record borrows the disc's libcdio handle; the disc frees it.
  if (drive_) cdio_cddap_close_no_free_cdio(drive_);
}

bool TrackReader::open(const Disc& disc, int k, ReadMode mode) {
  if (!disc.track(k, &track_)) return false;
  cdio_ = disc.handle();
  next_lsn_ = track_.first_lsn;
  if (mode == kReadRaw) return true;
  char* message = nullptr;
  drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, &message);
  if (message) cdio_cddap_free_messages(message);
  if (!drive_ || cdio_cddap_open(drive_) != 0) return false;
  paranoia_ = cdio_paranoia_init(drive_);
  if (!paranoia_) return false;
  // Without "never skip", a sector that still fails verification after the
  // retry limit is returned as read: a scratched disc plays on (every read
  // still yields one whole sector, so the track keeps its length) instead of
  // retrying forever on the playback thread.
  paranoia_modeset(paranoia_, (mode == kReadFull ? PARANOIA_MODE_FULL : PARANOIA_MODE_OVERLAP) &
                                  ~PARANOIA_MODE_NEVERSKIP);
  paranoia_seek(paranoia_, next_lsn_, SEEK_SET);
  return true;
}

uint64_t TrackReader::seek(uint64_t frame) {
  frame = std::min(frame, frames());
  next_lsn_ = track_.first_lsn + int32_t(frame / kFramesPerSector);
  skip_bytes_ = uint32_t(frame % kFramesPerSector) * 4;
  if (paranoia_) paranoia_seek(paranoia_, next_lsn_, SEEK_SET);
  return frame;
}

uint32_t TrackReader::read(uint8_t* out, uint32_t max_sectors) {
  uint32_t written = 0;
  for (uint32_t i = 0; i < max_sectors && next_lsn_ <= track_.last_lsn; ++i) {
    uint8_t sector[kBytesPerSector];
    const uint8_t* data = sector;
    if (paranoia_) {
      const int16_t* p = cdio_paranoia_read_limited(paranoia_, nullptr, 5);
      if (!p) break;
      data = reinterpret_cast<const uint8_t*>(p);
    } else if (cdio_read_audio_sector(cdio_, sector, next_lsn_) != DRIVER_OP_SUCCESS) {
      break;
    }
    ++next_lsn_;
    const uint32_t n = kBytesPerSector - skip_bytes_;
    std::memcpy(out + written, data + skip_bytes_, n);
    written += n;
    skip_bytes_ = 0;
  }
  return written;
}

}  // namespace vx::cdda
