// The writers of mpeg_tables_gen: each writes one C++ source file that defines
// a table of the decoder as constant data.
#pragma once
#include <cstdio>

namespace vx::mpeg::gen {

void write_layer3_tables(FILE* f);    // kLayer3Tables (layer3_internal.h)
void write_huffman_lookups(FILE* f);  // kHuffmanPool and its lookups (huffman_tables.h)
void write_synth_tables(FILE* f);     // kSynthTables (synth_tables.h)
void write_layer12_tables(FILE* f);   // kLayer12Scale (layer12_tables.h)

}  // namespace vx::mpeg::gen
