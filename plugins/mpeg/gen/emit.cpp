#include "plugins/mpeg/gen/emit.h"

#include <cinttypes>
#include <vector>

namespace vx::mpeg::gen {
namespace {

// One element as a literal: exact hexadecimal for floats (-0.0 keeps its sign).
void literal(FILE* f, float x) { std::fprintf(f, "%af", double(x)); }
void literal(FILE* f, int64_t x, bool hex) {
  if (hex)
    std::fprintf(f, "0x%" PRIx64, uint64_t(x));
  else
    std::fprintf(f, "%" PRId64, x);
}

template <typename Put>
void emit(FILE* f, const std::vector<int>& dims, size_t level, size_t* at, int indent, int per_line, Put put) {
  const int n = dims[level];
  if (level + 1 == dims.size()) {
    // A short row stays on one line; a longer one runs on lines of per_line values.
    const bool wrap = n > per_line;
    std::fputc('{', f);
    for (int i = 0; i < n; ++i) {
      if (wrap && i % per_line == 0) std::fprintf(f, "\n%*s", indent + 4, "");
      put((*at)++);
      if (i + 1 < n) std::fputs(wrap && i % per_line == per_line - 1 ? "," : ", ", f);
    }
    if (wrap) std::fprintf(f, "\n%*s", indent, "");
    std::fputc('}', f);
    return;
  }
  std::fputs("{\n", f);
  for (int i = 0; i < n; ++i) {
    std::fprintf(f, "%*s", indent + 2, "");
    emit(f, dims, level + 1, at, indent + 2, per_line, put);
    std::fputs(i + 1 < n ? ",\n" : "\n", f);
  }
  std::fprintf(f, "%*s}", indent, "");
}

}  // namespace

void emit_floats(FILE* f, const float* v, std::initializer_list<int> dims, int indent) {
  size_t at = 0;
  emit(f, std::vector<int>(dims), 0, &at, indent, 6, [&](size_t i) { literal(f, v[i]); });
}

void emit_ints(FILE* f, const int64_t* v, std::initializer_list<int> dims, int indent, bool hex) {
  size_t at = 0;
  emit(f, std::vector<int>(dims), 0, &at, indent, hex ? 8 : 16, [&](size_t i) { literal(f, v[i], hex); });
}

void emit_prologue(FILE* f, const char* header) {
  std::fprintf(f,
               "// Made at build time by mpeg_tables_gen (plugins/mpeg/gen); do not edit.\n"
               "#include \"%s\"\n\nnamespace vx::mpeg {\n\n",
               header);
}

void emit_epilogue(FILE* f) { std::fputs("}  // namespace vx::mpeg\n", f); }

}  // namespace vx::mpeg::gen
