// Every converter of the driver output against a plain reference: the host
// sample as a signed value of its width, moved to the driver type's width
// (upper bytes kept, or shifted up with sign fill below), or scaled to float.
#include "plugins/outputs/asio/converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/asio/vxasio.h"

namespace {

using vxout::asio::choose_converter;

struct Host {
  const char* name;
  int32_t bits;
  bool is_float;
};
constexpr Host kHosts[] = {{"u8", 8, false}, {"s16", 16, false}, {"s24", 24, false}, {"s32", 32, false}, {"f32", 32, true}};

struct Driver {
  int32_t type;
  int32_t width;  // bits; 0 = float
};
constexpr Driver kDrivers[] = {
    {ASIOST_INT16_LSB, 16}, {ASIOST_INT24_LSB, 24}, {ASIOST_INT32_LSB, 32}, {ASIOST_FLOAT32_LSB, 0}};

// Host samples of each format as bytes (little-endian).
std::vector<std::vector<uint8_t>> host_samples(const Host& h) {
  std::vector<std::vector<uint8_t>> out;
  if (h.is_float) {
    for (float x : {0.0f, 1.0f, -1.0f, 0.5f, -0.25f, 0.123456f, -0.999f, 1e-9f, 2.0f, -3.0f}) {
      std::vector<uint8_t> b(4);
      std::memcpy(b.data(), &x, 4);
      out.push_back(b);
    }
    return out;
  }
  const int bytes = h.bits / 8;
  const uint8_t patterns[][4] = {{0, 0, 0, 0},       {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F},
                                 {0, 0, 0, 0x80},    {0x01, 0, 0, 0},          {0x34, 0x12, 0xCD, 0xAB},
                                 {0x7F, 0x80, 0x7F, 0x80}, {0x80, 0x7F, 0x80, 0x7F}};
  for (const auto& p : patterns) {
    std::vector<uint8_t> b(p, p + bytes);
    if (bytes == 2 || bytes == 3) b[bytes - 1] = p[3];  // keep the extremes' sign byte on top
    out.push_back(b);
  }
  return out;
}

// The host sample as a signed value of its width (8-bit: u - 128).
int64_t host_value(const Host& h, const std::vector<uint8_t>& b) {
  if (h.bits == 8) return int64_t(b[0]) - 128;
  int64_t v = 0;
  for (int i = h.bits / 8 - 1; i >= 0; --i) v = v << 8 | b[size_t(i)];
  const int64_t sign = int64_t(1) << (h.bits - 1);
  return (v ^ sign) - sign;
}

int64_t saturate(long double v, int width) {
  const long double hi = std::ldexp(1.0L, width - 1) - 1, lo = -std::ldexp(1.0L, width - 1);
  return int64_t(v > hi ? hi : v < lo ? lo : v);
}

// The driver sample the reference expects, as little-endian bytes.
std::vector<uint8_t> reference(const Host& h, const Driver& d, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(d.width ? size_t(d.width / 8) : 4);
  if (h.is_float) {
    float x;
    std::memcpy(&x, b.data(), 4);
    if (!d.width) {
      std::memcpy(out.data(), &x, 4);
      return out;
    }
    // 16 bits scale by 32767; 24 and 32 bits by 2^31 - 1, 24 keeping the upper three bytes.
    int64_t v = d.width == 16 ? saturate(std::trunc((long double)x * 32767), 16)
                              : saturate(std::trunc((long double)x * 2147483647.0L), 32);
    if (d.width == 24) v >>= 8;
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(uint64_t(v) >> (8 * i));
    return out;
  }
  const int64_t v = host_value(h, b);
  if (!d.width) {
    const float f = float((long double)v / std::ldexp(1.0L, h.bits - 1));
    std::memcpy(out.data(), &f, 4);
    return out;
  }
  int64_t r;
  if (h.bits >= d.width) {
    r = v >> (h.bits - d.width);
  } else {
    const int up = d.width - h.bits;
    r = v * (int64_t(1) << up) + (v < 0 ? (int64_t(1) << up) - 1 : 0);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(uint64_t(r) >> (8 * i));
  return out;
}

TEST(AsioConverters, EveryPairMatchesThePlainReference) {
  for (const Host& h : kHosts) {
    for (const Driver& d : kDrivers) {
      const auto choice = choose_converter(d.type, h.bits, h.is_float);
      ASSERT_EQ(choice.bytes, d.width ? d.width / 8 : 4);
      for (const auto& sample : host_samples(h)) {
        SCOPED_TRACE(::testing::Message() << h.name << " -> type " << d.type << " sample 0x" << std::hex
                                          << host_value(h, sample));
        std::vector<uint8_t> got(size_t(choice.bytes), 0xAA);
        choice.convert(got.data(), sample.data());
        EXPECT_EQ(got, reference(h, d, sample));
      }
    }
  }
}

TEST(AsioConverters, TheStatedByteSamples) {
  // 8-bit 0x00 to Int16LSB: high byte 0x80, low byte the sign fill 0xFF.
  uint8_t out[4] = {};
  const uint8_t zero = 0x00;
  choose_converter(ASIOST_INT16_LSB, 8, false).convert(out, &zero);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x80);
  // Full-scale float +1.0 to Int32LSB is 0x7FFFFFFF, -1.0 is -0x7FFFFFFF.
  const float one[2] = {1.0f, -1.0f};
  int32_t v;
  choose_converter(ASIOST_INT32_LSB, 32, true).convert(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&one[0]));
  EXPECT_EQ(v, 0x7FFFFFFF);
  choose_converter(ASIOST_INT32_LSB, 32, true).convert(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&one[1]));
  EXPECT_EQ(v, -0x7FFFFFFF);
}

TEST(AsioConverters, TypesWithoutConverterWriteNothingWithTheirSize) {
  struct Case {
    int32_t type, bytes;
    const char* name;
  };
  const Case cases[] = {{ASIOST_INT16_MSB, 2, "ASIOSTInt16MSB"},     {ASIOST_FLOAT64_LSB, 8, "ASIOSTFloat64LSB"},
                        {ASIOST_INT32_LSB24, 4, "ASIOSTInt32LSB24"}, {ASIOST_INT24_MSB, 3, "ASIOSTInt24MSB"},
                        {5, 0, "unknown"},                           {99, 0, "unknown"}};
  const uint8_t host[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(vxout::asio::sample_type_name(c.type), c.name);
    const auto choice = choose_converter(c.type, 16, false);
    EXPECT_EQ(choice.bytes, c.bytes);
    uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    choice.convert(out, host);
    for (uint8_t b : out) EXPECT_EQ(b, 9);
  }
  // Host widths other than 8/16/24/32 write nothing either.
  uint8_t out[4] = {9, 9, 9, 9};
  choose_converter(ASIOST_INT16_LSB, 20, false).convert(out, host);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
