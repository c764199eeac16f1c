// Large playlists: adding 100,000 entries, sorting them by title and by path,
// removing duplicates, and writing and reading the list store.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "playlist/list_files.h"
#include "playlist/model.h"

namespace {
using namespace vx::playlist;

constexpr int kEntries = 100000;

// Collation follows the environment's locale, as in the player (LC_ALL=C.UTF-8 ...).
const bool kLocaleSet = std::setlocale(LC_ALL, "") != nullptr;

// Every extension is playable, no tags: titles come from the file names.
class PlainCatalog : public Catalog {
 public:
  bool playable(const char*) override { return true; }
  int count_subtracks(const char*, int32_t* count) override {
    *count = 0;
    return kTrackMarker;
  }
  bool item_title(const char*, char*, size_t) override { return false; }
};

// Paths in a scrambled order, one in ten a repeat of an earlier path.
std::string entry_path(int i) {
  uint32_t k = static_cast<uint32_t>(i) * 2654435761u;
  if (i % 10 == 9) k = static_cast<uint32_t>(i / 2) * 2654435761u;
  char path[96];
  std::snprintf(path, sizeof path, "/home/user/music/artist %03u/album %02u/track %08x.mp3", k % 997, (k >> 10) % 89, k);
  return path;
}

void fill(Model& m) {
  for (int i = 0; i < kEntries; ++i) m.append_item(0, entry_path(i), nullptr, false);
}

void BM_Add(benchmark::State& state) {
  PlainCatalog catalog;
  std::vector<std::string> paths;
  for (int i = 0; i < kEntries; ++i) paths.push_back(entry_path(i));
  for (auto _ : state) {
    Model m(catalog);
    m.make_default_lists();
    for (auto& p : paths) m.add_path(p.c_str());
    benchmark::DoNotOptimize(m.displayed().count);
  }
}

template <void (Model::*Op)()>
void BM_Op(benchmark::State& state) {
  PlainCatalog catalog;
  for (auto _ : state) {
    state.PauseTiming();
    Model m(catalog);
    m.make_default_lists();
    fill(m);
    state.ResumeTiming();
    (m.*Op)();
    benchmark::DoNotOptimize(m.displayed().head);
    state.PauseTiming();  // freeing the list is not part of the operation
    m.set_list_count(0);
    state.ResumeTiming();
  }
}

void BM_WriteStore(benchmark::State& state) {
  PlainCatalog catalog;
  Model m(catalog);
  m.make_default_lists();
  fill(m);
  std::string path = "/tmp/vx-bench-" + std::to_string(getpid()) + ".vxl";
  for (auto _ : state) benchmark::DoNotOptimize(write_store(m, path));
  unlink(path.c_str());
}

void BM_ReadStore(benchmark::State& state) {
  PlainCatalog catalog;
  Model m(catalog);
  m.make_default_lists();
  fill(m);
  std::string path = "/tmp/vx-bench-" + std::to_string(getpid()) + ".vxl";
  write_store(m, path);
  for (auto _ : state) {
    Model back(catalog);
    benchmark::DoNotOptimize(read_store(back, path));
  }
  unlink(path.c_str());
}

BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op<&Model::sort_by_title>)->Name("BM_SortByTitle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op<&Model::sort_by_path>)->Name("BM_SortByPath")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op<&Model::remove_duplicates>)->Name("BM_RemoveDuplicates")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op<&Model::shuffle>)->Name("BM_Shuffle")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStore)->Unit(benchmark::kMillisecond);

}  // namespace
