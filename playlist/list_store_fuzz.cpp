// Feeds arbitrary bytes to the list store reader, then writes the lists back
// and reads that again: the second read must give the same names and paths
// (titles may differ: an empty title is written as none and made anew).
#include <cstdint>
#include <string>

#include "playlist/list_files.h"
#include "playlist/model_test_util.h"

using namespace vx::playlist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fakes::FakeCatalog catalog;
  fakes::RecordingView view;
  Model model(catalog, &view);
  model.make_default_lists();
  apply_store(model, data, size, "/lists/vxplay.vxl");
  if (model.list_count() < 1 || model.list_count() > kMaxLists) __builtin_trap();

  std::vector<uint8_t> again = encode_store(model);
  Model copy(catalog);
  if (apply_store(copy, again.data(), again.size(), "/lists/vxplay.vxl") != StoreRead::kUsed) __builtin_trap();
  if (copy.list_count() != model.list_count()) __builtin_trap();
  for (int i = 0; i < model.list_count(); ++i) {
    if (copy.list(i).name != model.list(i).name) __builtin_trap();
    if (fakes::paths(copy.list(i)) != fakes::paths(model.list(i))) __builtin_trap();
  }
  return 0;
}
