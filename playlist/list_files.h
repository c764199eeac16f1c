// Playlists on disk: the list store "vxplay.vxl" (every list with its name)
// and M3U-style text lists ("m3u", "dmp", "spl"; one list each).  Writers go
// through an atomic replace, so a failed write never loses the old file.
//
// Store layout, little-endian: "VXL-", list count n (u32), n block sizes
// (u32), n names of 32 bytes (NUL-terminated, at most 31 characters), then the
// blocks one after another, each a list text followed by one NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "playlist/model.h"

namespace vx::playlist {

constexpr const char* kStoreName = "vxplay.vxl";
constexpr char kStoreMagic[4] = {'V', 'X', 'L', '-'};
constexpr size_t kStoreNameBytes = 32;

// The program folder's store.
std::string default_store_path();

enum class StoreRead {
  kMissing,  // cannot be opened or shorter than 8 bytes
  kNotUsed,  // read but unusable (short read, wrong magic, no lists, header past the end)
  kUsed,     // every list replaced
};

// The store of every list in use.
std::vector<uint8_t> encode_store(const Model& model);
// 1 written, 0 when the file could not be written (the old one is kept).
int write_store(const Model& model, const std::string& path);

// Replaces every list from a store image.  `path` is the store's own path,
// the folder that relative entries are joined to.  More than 511 lists: the
// first 511 are read.  A block running past the end is read up to the end.
StoreRead apply_store(Model& model, const uint8_t* data, size_t size, const std::string& path);
StoreRead read_store(Model& model, const std::string& path);
// -1 missing or shorter than 8 bytes, 1 otherwise (even when not used).
int read_store_file(Model& model, const std::string& path);

// Writes the displayed list's text (no NUL).  1 written, 0 failed.
int write_text_list(const Model& model, const std::string& path);
// Replaces the displayed list's items from a text list and refills the view.
// -1 when it cannot be opened or is empty; 1 otherwise.
int read_text_list(Model& model, const std::string& path);

// The first step of adding a path: -1 the path has no "." or the list file
// failed to open or is empty, 0 not a list file, 1 handled as a list file.
int open_list_file(Model& model, const char* path);

// Save List: filter 1 writes the store of all lists, filter 2 the displayed
// list as text.  A typed name whose file name has no "." gets ".vxl" or
// ".m3u"; the format follows the filter, not the typed extension.
enum SaveFilter { kSaveStore = 1, kSaveText = 2 };
std::string save_list_target(const std::string& typed_name, int filter);
int save_list(const Model& model, const std::string& typed_name, int filter);

}  // namespace vx::playlist
