#include "plugins/stream/frame/file_source.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/vxkernel.h"

namespace vx::stream {
namespace {

// The kernel layer dressed as a file stream, for use before PM_INIT.
int32_t kernel_open(void** io, const TextRef* path) {
  if (!io || !path || !path->text || VX_TEXT_KIND(path->type) == 2) return 0;
  vxk_file* f = vxk_file_open_read(static_cast<const char*>(path->text));
  *io = f;
  return f != nullptr;
}
void kernel_close(void* h) { vxk_file_close(static_cast<vxk_file*>(h)); }
int32_t kernel_seek(void* h, uint32_t low, uint32_t high, uint32_t) {
  return h && vxk_file_seek(static_cast<vxk_file*>(h), uint64_t{high} << 32 | low);
}
uint32_t kernel_read(void* h, void* buffer, uint32_t length) {
  return vxk_file_read(static_cast<vxk_file*>(h), buffer, length);
}
int32_t kernel_query(void* h, uint32_t what, StreamQuery* out) {
  if (!h || !out || what != SQ_LENGTH) return 0;
  const uint64_t size = vxk_file_size(static_cast<vxk_file*>(h));
  out->what = what;
  out->answer.length.low = static_cast<uint32_t>(size);
  out->answer.length.high = static_cast<uint32_t>(size >> 32);
  return 1;
}

const StreamTable kKernelTable{nullptr, kernel_open, kernel_close, kernel_seek, kernel_read, kernel_query, nullptr};
StreamTable g_table = kKernelTable;

}  // namespace

void set_file_stream(const StreamTable* table) {
  if (table && table->st_open && table->st_close && table->st_seek && table->st_read && table->st_query)
    g_table = *table;
  else
    g_table = kKernelTable;
}

bool FileSource::open(const TextRef* path) {
  close();
  table_ = g_table;
  void* h = nullptr;
  if (!table_.st_open(&h, path) || !h) return false;
  handle_ = h;
  StreamQuery q{};
  size_ = table_.st_query(handle_, SQ_LENGTH, &q) ? (uint64_t{q.answer.length.high} << 32 | q.answer.length.low) : 0;
  position_ = 0;
  position_known_ = false;
  return true;
}

void FileSource::close() {
  if (handle_) table_.st_close(handle_);
  handle_ = nullptr;
  size_ = 0;
  position_known_ = false;
}

void FileSource::seek(uint64_t offset) {
  if (!handle_ || (position_known_ && position_ == offset)) return;
  position_known_ = table_.st_seek(handle_, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), 0) != 0;
  position_ = offset;
}

uint32_t FileSource::read(void* buffer, uint32_t length) {
  if (!handle_ || length == 0) return 0;
  const uint32_t got = table_.st_read(handle_, buffer, length);
  // After a short read the file's position is whatever the stream made of it.
  if (got == length && position_known_)
    position_ += got;
  else
    position_known_ = false;
  return got;
}

uint32_t ParseReader::read_at(uint64_t offset, void* buffer, uint32_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const uint64_t at = offset + done;
    if (at >= window_start_ && at < window_start_ + window_fill_) {
      const uint32_t inside = static_cast<uint32_t>(at - window_start_);
      const uint32_t n = std::min(length - done, window_fill_ - inside);
      std::memcpy(out + done, window_.data() + inside, n);
      done += n;
      continue;
    }
    if (at >= file_.size()) break;
    if (length - done >= kWindow) {  // large reads go straight to the caller
      const uint32_t n = file_.read_at(at, out + done, length - done);
      done += n;
      break;
    }
    window_start_ = at;
    window_fill_ = file_.read_at(at, window_.data(), kWindow);
    if (window_fill_ == 0) break;
  }
  return done;
}

}  // namespace vx::stream
