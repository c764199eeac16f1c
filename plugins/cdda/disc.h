// A CD-audio disc reached through libcdio: a real drive (a device path such as
// /dev/sr0) or a disc image that libcdio reads like a drive (.cue, .toc, .nrg).
// Tracks are counted and numbered by audio tracks only, so an enhanced CD's
// data track never gets an entry that cannot play.
#pragma once
#include <cstdint>
#include <string>

typedef struct _CdIo CdIo_t;  // NOLINT(bugprone-reserved-identifier): libcdio's own name

namespace vx::cdda {

constexpr uint32_t kFramesPerSector = 588;  // 2352 bytes of 16-bit stereo at 44.1 kHz
constexpr uint32_t kBytesPerSector = 2352;

// What a track-count query answers: the audio tracks, 0 without a disc,
// -2 without a drive.
constexpr int kNoDrive = -2;

struct AudioTrack {
  int number = 0;         // the disc's own track number
  int32_t first_lsn = 0;  // first and last sector, inclusive
  int32_t last_lsn = -1;
};

class Disc {
 public:
  Disc() = default;
  ~Disc();
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;

  // Opens `device` (empty: libcdio's default drive).  Returns the audio track
  // count, 0 when the drive holds no disc, kNoDrive when there is no drive.
  int open(const std::string& device);

  CdIo_t* handle() const { return cdio_; }
  int audio_tracks() const { return count_; }
  // The k-th audio track, 1-based; false when there is none.
  bool track(int k, AudioTrack* out) const;
  // CD-Text of audio track k (0: the disc itself), UTF-8; empty when absent.
  std::string text_title(int k) const;
  std::string text_performer(int k) const;

 private:
  std::string cdtext(int field, int k) const;
  CdIo_t* cdio_ = nullptr;
  int count_ = 0;
};

}  // namespace vx::cdda
