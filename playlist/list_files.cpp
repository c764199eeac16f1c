#include "playlist/list_files.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/kernel/vxkernel.h"
#include "playlist/list_text.h"
#include "playlist/mbtext.h"

namespace vx::playlist {

namespace {

// Files larger than this are not read into memory (a store of 511 full lists
// of 100,000 entries each stays far below it).
constexpr uint64_t kMaxFileBytes = 1u << 30;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

enum class Load { kCannotOpen, kEmpty, kShort, kOk };

// Reads a whole file; kShort when fewer bytes arrive than its size says.
// *file_size receives the size the file claims.
Load load_file(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* file_size) {
  vxk_file* f = vxk_file_open_read(path.c_str());
  if (!f) return Load::kCannotOpen;
  const uint64_t size = vxk_file_size(f);
  *file_size = size;
  Load result = Load::kOk;
  if (size == 0) {
    result = Load::kEmpty;
  } else if (size > kMaxFileBytes) {
    result = Load::kShort;
  } else {
    try {
      bytes->resize(static_cast<size_t>(size));
      if (vxk_file_read(f, bytes->data(), static_cast<uint32_t>(size)) != size) result = Load::kShort;
    } catch (const std::bad_alloc&) {
      result = Load::kShort;
    }
  }
  vxk_file_close(f);
  return result;
}

}  // namespace

std::string default_store_path() { return std::string(vxk_data_folder()) + kStoreName; }

// ---- the store -------------------------------------------------------------------

std::vector<uint8_t> encode_store(const Model& model) {
  const uint32_t n = static_cast<uint32_t>(model.list_count());
  std::vector<std::string> texts(n);
  size_t total = 8 + 36 * static_cast<size_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    texts[i] = build_list_text(model.list(static_cast<int>(i)));
    total += texts[i].size() + 1;
  }
  std::vector<uint8_t> out(total, 0);
  std::memcpy(out.data(), kStoreMagic, 4);
  put_le32(&out[4], n & 0xFFFF);  // the count in the low 16 bits, zero above
  uint8_t* names = &out[8 + 4 * static_cast<size_t>(n)];
  size_t offset = 8 + 36 * static_cast<size_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    put_le32(&out[8 + 4 * i], static_cast<uint32_t>(texts[i].size() + 1));
    const std::string& name = model.list(static_cast<int>(i)).name;
    std::memcpy(names + kStoreNameBytes * i, name.data(), cut_length(name, kNameMax));
    std::memcpy(&out[offset], texts[i].data(), texts[i].size());
    offset += texts[i].size() + 1;  // the block's NUL is already there
  }
  return out;
}

int write_store(const Model& model, const std::string& path) {
  std::vector<uint8_t> bytes = encode_store(model);
  return vxk_write_file_atomic(path.c_str(), bytes.data(), bytes.size()) ? 1 : 0;
}

StoreRead apply_store(Model& model, const uint8_t* data, size_t size, const std::string& path) {
  if (!data || size < 8) return StoreRead::kMissing;
  if (std::memcmp(data, kStoreMagic, 4) != 0) return StoreRead::kNotUsed;
  const uint64_t claimed = le32(data + 4);
  if (claimed == 0) return StoreRead::kNotUsed;
  // The sizes and names of every claimed list must be there, or the blocks
  // cannot be located at all.
  const uint64_t header_end = 8 + 36 * claimed;
  if (header_end > size) return StoreRead::kNotUsed;
  const int n = static_cast<int>(std::min<uint64_t>(claimed, kMaxLists));

  View& view = model.view();
  view.reset_list_names();
  model.set_list_count(n);
  const uint8_t* names = data + 8 + 4 * claimed;
  uint64_t offset = header_end;
  for (int i = 0; i < n; ++i) {
    const uint64_t block_size = le32(data + 8 + 4 * static_cast<uint64_t>(i));
    // A block running past the end of the file is read up to the end.
    const uint64_t begin = std::min<uint64_t>(offset, size);
    const uint64_t end = std::min<uint64_t>(offset + block_size, size);
    offset += block_size;
    model.set_displayed(i);
    parse_list_text(model,
                    std::string_view(reinterpret_cast<const char*>(data + begin), static_cast<size_t>(end - begin)),
                    path.c_str());
    const char* name = reinterpret_cast<const char*>(names + kStoreNameBytes * i);
    model.set_list_name(i, std::string_view(name, strnlen(name, kStoreNameBytes)));
    view.add_list_name(i, model.list(i).name.c_str());
  }
  model.set_displayed(0);
  model.set_playing(0);
  model.show_list(0);
  return StoreRead::kUsed;
}

StoreRead read_store(Model& model, const std::string& path) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  switch (load_file(path, &bytes, &size)) {
    case Load::kCannotOpen:
    case Load::kEmpty:
      return StoreRead::kMissing;
    case Load::kShort:
      return size < 8 ? StoreRead::kMissing : StoreRead::kNotUsed;
    case Load::kOk:
      break;
  }
  return apply_store(model, bytes.data(), bytes.size(), path);
}

int read_store_file(Model& model, const std::string& path) {
  return read_store(model, path) == StoreRead::kMissing ? -1 : 1;
}

// ---- text lists ----------------------------------------------------------------------

int write_text_list(const Model& model, const std::string& path) {
  if (model.list_count() == 0) return 0;
  std::string text = build_list_text(model.displayed());
  return vxk_write_file_atomic(path.c_str(), text.data(), text.size()) ? 1 : 0;
}

int read_text_list(Model& model, const std::string& path) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  switch (load_file(path, &bytes, &size)) {
    case Load::kCannotOpen:
    case Load::kEmpty:
      return -1;
    case Load::kShort:
      return 1;
    case Load::kOk:
      break;
  }
  parse_list_text(model, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.c_str());
  model.view().refill();
  return 1;
}

int open_list_file(Model& model, const char* path) {
  const char* dot = path ? vxk_path_last_dot(path) : nullptr;
  if (!dot) return -1;
  const char* ext = dot + 1;
  if (!strcasecmp(ext, "m3u") || !strcasecmp(ext, "dmp") || !strcasecmp(ext, "spl"))
    return read_text_list(model, path);
  if (!strcasecmp(ext, "vxl")) return read_store_file(model, path);
  return 0;
}

// ---- Save List ------------------------------------------------------------------------

std::string save_list_target(const std::string& typed_name, int filter) {
  const char* sep = vxk_path_last_sep(typed_name.c_str());
  const char* file = sep ? sep + 1 : typed_name.c_str();
  if (std::strchr(file, '.')) return typed_name;
  return typed_name + (filter == kSaveText ? ".m3u" : ".vxl");
}

int save_list(const Model& model, const std::string& typed_name, int filter) {
  if (typed_name.empty()) return 0;
  const std::string target = save_list_target(typed_name, filter);
  return filter == kSaveText ? write_text_list(model, target) : write_store(model, target);
}

}  // namespace vx::playlist
