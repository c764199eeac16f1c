// Writing C++ array initializers for the tables that mpeg_tables_gen makes.
// Floats are written as hexadecimal literals, which the compiler reads back
// exactly, so the decoder sees the very values computed here.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace vx::mpeg::gen {

// Writes the n = product(dims) floats at v as a braced initializer, nested as
// the array's dimensions, indented by `indent` spaces.
void emit_floats(FILE* f, const float* v, std::initializer_list<int> dims, int indent);
// The same for integers; `hex` writes them as 0x... (for packed entries).
void emit_ints(FILE* f, const int64_t* v, std::initializer_list<int> dims, int indent, bool hex);

// The head of every generated file: where it comes from and what it includes.
void emit_prologue(FILE* f, const char* header);
void emit_epilogue(FILE* f);

}  // namespace vx::mpeg::gen
