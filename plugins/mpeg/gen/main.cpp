// mpeg_tables_gen: computes the decoder's derived tables at build time and
// writes them as C++ sources of constant data, so that no table is computed
// when a stream decodes.  It is built with the decoder's compiler, flags
// (-ffp-contract=off) and libm, so the values are the ones the decoder
// would compute itself.
//
//   mpeg_tables_gen layer3|huffman|synth|layer12 OUTPUT.cpp
#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/mpeg/gen/tables_gen.h"

int main(int argc, char** argv) {
  using namespace vx::mpeg::gen;
  struct Kind {
    const char* name;
    void (*write)(FILE*);
  };
  static const Kind kinds[] = {
      {"layer3", write_layer3_tables},
      {"huffman", write_huffman_lookups},
      {"synth", write_synth_tables},
      {"layer12", write_layer12_tables},
  };
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s layer3|huffman|synth|layer12 OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  for (const Kind& k : kinds) {
    if (std::strcmp(argv[1], k.name) != 0) continue;
    // Written beside the target and renamed at the end, so that a failed run
    // leaves no partial file that the build would take as up to date.
    const std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
      std::perror(tmp.c_str());
      return 1;
    }
    k.write(f);
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[2]) != 0) {
      std::perror(argv[2]);
      std::remove(tmp.c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "%s: unknown table set '%s'\n", argv[0], argv[1]);
  return 2;
}
