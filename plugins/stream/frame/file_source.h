// The container file as the stream plug-ins see it: a handle of the player's
// file stream (the StreamTable copied from HostServices at PM_INIT), with the
// file size and a remembered position so that contiguous reads skip the seek.
// Before PM_INIT (unit tests driving the parsers directly) the kernel layer
// stands in for the player's file stream.
#pragma once
#include <cstdint>
#include <vector>

#include "plugin/vx_plugin.h"

namespace vx::stream {

// Makes `table` (slots 1 to 5 used) the file stream of this module; null
// returns to the kernel layer.
void set_file_stream(const StreamTable* table);

class FileSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() { close(); }

  // Opens the file through the module's file stream; false when it cannot.
  bool open(const TextRef* path);
  void close();
  bool is_open() const { return handle_ != nullptr; }
  uint64_t size() const { return size_; }

  // Reads at the current position; bytes read.
  uint32_t read(void* buffer, uint32_t length);
  // Positions the file; a seek to the position already reached costs nothing.
  void seek(uint64_t offset);
  // seek + read.
  uint32_t read_at(uint64_t offset, void* buffer, uint32_t length) {
    seek(offset);
    return read(buffer, length);
  }

 private:
  StreamTable table_{};
  void* handle_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  bool position_known_ = false;
};

// A read-ahead window over a FileSource for the many small reads of a
// container walk.  Reads beyond the file come back short.
class ParseReader {
 public:
  explicit ParseReader(FileSource& file) : file_(file), window_(kWindow) {}
  uint64_t size() const { return file_.size(); }
  uint32_t read_at(uint64_t offset, void* buffer, uint32_t length);

 private:
  static constexpr uint32_t kWindow = 64 * 1024;
  FileSource& file_;
  std::vector<uint8_t> window_;
  uint64_t window_start_ = 0;
  uint32_t window_fill_ = 0;
};

}  // namespace vx::stream
