// Feeds arbitrary bytes to the list text parser; every entry it keeps must fit
// the item fields, and the ring must stay whole.
#include <cstdint>
#include <string_view>

#include "playlist/list_text.h"
#include "playlist/model_test_util.h"

using namespace vx::playlist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fakes::FakeCatalog catalog;
  Model model(catalog);
  model.make_default_lists();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_list_text(model, text, "/some/folder/list.m3u");
  const Playlist& pl = model.displayed();
  if (!fakes::ring_ok(pl)) __builtin_trap();
  if (pl.cursor != pl.head) __builtin_trap();
  const Item* it = pl.head;
  for (int32_t i = 0; i < pl.count; ++i, it = it->next) {
    if (it->path.empty() || it->path.size() > kTextMax || it->title.size() > kTextMax) __builtin_trap();
  }
  // Every kept entry is absolute now, so writing and parsing again keeps the paths.
  std::vector<std::string> before = fakes::paths(pl);
  std::string written = build_list_text(pl);
  parse_list_text(model, written, "/some/folder/list.m3u");
  if (fakes::paths(model.displayed()) != before) __builtin_trap();
  return 0;
}
