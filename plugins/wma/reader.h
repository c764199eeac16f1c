// The reader context of inp_wma: one synchronous reader of the media runtime
// with its header information, the stream numbers, the audio stream's own
// wave format and the reading choices; and the file information read from
// its header attributes.
#pragma once
#include <cstdint>

#include "platform/mediart/vxmediart.h"

namespace vx::wma {

struct ReaderContext {
  mr::IWMSyncReader2* reader = nullptr;
  mr::IWMHeaderInfo* header = nullptr;
  uint16_t audio_stream = 0;  // 0 when absent
  uint16_t video_stream = 0;
  uint32_t audio_output = 0;
  uint64_t range_start_ms = 0, range_end_ms = 0;  // both 0: the whole file
  bool seekable = false;
  bool discrete_request = false;
  bool read_compressed = false, audio_selected = true, video_selected = false, range_by_frame = false;
  bool is_open = false;
  mr::WaveFormat stream_format;  // the first 18 bytes' fields of the audio stream's wave format
};

// Texts are ANSI (the system code page), at most 127 bytes plus NUL.
constexpr int kInfoText = 128;
struct FileInformation {
  uint32_t duration_seconds = 0;
  uint64_t total_frames = 0;
  uint32_t bitrate = 0;  // bit/s
  char codec[kInfoText] = {};
  char title[kInfoText] = {}, artist[kInfoText] = {}, album[kInfoText] = {}, comment[kInfoText] = {};
};

// A reader and its header information; false when the runtime refuses.
bool context_create(ReaderContext* c);
void context_destroy(ReaderContext* c);
// Opens the file (path in the system code page): the stream numbers, the
// audio stream's format and "Seekable".  Closes what was open first.
bool context_open(ReaderContext* c, const char* path);
void context_close(ReaderContext* c);

void read_file_information(const ReaderContext& c, FileInformation* info);

// Attribute reading helpers (stream 0).
bool attribute_qword(mr::IWMHeaderInfo* h, const char16_t* name, uint64_t* value);
bool attribute_dword(mr::IWMHeaderInfo* h, const char16_t* name, uint32_t* value);

}  // namespace vx::wma
