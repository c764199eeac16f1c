// Replays a fuzz target over the files of its seed corpus (folders are walked,
// plain files taken as they are), so CTest exercises every target without
// libFuzzer.  Also feeds a few fixed inputs: empty, one byte, all 0xFF.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void run(const std::vector<uint8_t>& bytes) {
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  run({});
  run({0});
  run(std::vector<uint8_t>(4096, 0xFF));
  size_t count = 3;
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i], ec)) {
      for (auto& e : fs::recursive_directory_iterator(argv[i], ec))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(argv[i], ec)) {
      files.push_back(argv[i]);
    }
    for (auto& p : files) {
      std::ifstream in(p, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      run(bytes);
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
