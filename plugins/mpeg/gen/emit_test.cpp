// The table writer's literals read back as the very values written, nested as
// the array's dimensions: the decoder's tables depend on it bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/mpeg/gen/emit.h"

namespace vx::mpeg::gen {
namespace {

template <typename Emit>
std::string capture(Emit emit) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  emit(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// The literals of an initializer in order, and its greatest brace depth.
struct Parsed {
  std::vector<std::string> literals;
  int depth = 0;
};
Parsed parse(const std::string& s) {
  Parsed p;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '{') p.depth = std::max(p.depth, ++depth);
    if (c == '}') --depth;
    if (c == '{' || c == '}' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) p.literals.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  EXPECT_EQ(depth, 0) << s;
  return p;
}

uint32_t bits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

TEST(TableWriter, FloatsReadBackBitForBitInTheirNesting) {
  // Values whose shortest decimal forms would lose bits or sign, and the range's ends.
  const float v[12] = {0.0f, -0.0f, 1.0f / 3.0f, -std::sqrt(2.0f), FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN * 3,
                       FLT_MAX, -FLT_MAX, std::nextafter(1.0f, 2.0f), 0x1.fffffep-127f, 65536.0f};
  const Parsed p = parse(capture([&](FILE* f) { emit_floats(f, v, {2, 3, 2}, 0); }));
  EXPECT_EQ(p.depth, 3);
  ASSERT_EQ(p.literals.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const std::string& lit = p.literals[size_t(i)];
    char* end = nullptr;
    const float back = std::strtof(lit.c_str(), &end);
    EXPECT_STREQ(end, "f") << lit;  // a float literal, not a double
    EXPECT_EQ(bits(back), bits(v[i])) << i << ": " << lit;
  }
}

TEST(TableWriter, IntegersKeepTheirValueAndOrderOverWrappedLines) {
  // More values than one line holds, with the top bit set as in the Huffman pool's links.
  std::vector<int64_t> v;
  for (int i = 0; i < 20; ++i) v.push_back(i % 2 ? int64_t(0x80000000u | uint32_t(i) << 8) : -i);
  for (bool hex : {false, true}) {
    std::vector<int64_t> in = v;
    if (hex)
      for (auto& x : in) x = x < 0 ? -x : x;
    const Parsed p = parse(capture([&](FILE* f) { emit_ints(f, in.data(), {20}, 0, hex); }));
    EXPECT_EQ(p.depth, 1);
    ASSERT_EQ(p.literals.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(std::strtoll(p.literals[i].c_str(), nullptr, 0), in[i]) << hex;
  }
}

}  // namespace
}  // namespace vx::mpeg::gen
