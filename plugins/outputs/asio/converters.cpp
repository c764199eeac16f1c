/*
 * Turns one host sample into one driver sample through a function picked from a five by four
 * table. choose_converter maps the host format to a row and the driver type to a column, and
 * returns the function together with the driver sample's size. The integer pairs move bytes so
 * that the host's top byte stays on top, while the float pairs scale. The tables are constant and
 * the converters keep no state, so calls don't depend on each other.
 */
#include "plugins/outputs/asio/converters.h"

#include <cmath>
#include <cstring>

#include "platform/asio/vxasio.h"

namespace vxout::asio {
namespace {

// The driver's sample types with their report names and sizes in bytes,
// and whether a converter exists (the driver output's sample type table).
struct TypeRow {
  int32_t code;
  const char* name;
  int32_t bytes;
};
constexpr TypeRow kTypes[] = {
    {ASIOST_INT16_MSB, "ASIOSTInt16MSB", 2},     {ASIOST_INT24_MSB, "ASIOSTInt24MSB", 3},
    {ASIOST_INT32_MSB, "ASIOSTInt32MSB", 4},     {ASIOST_FLOAT32_MSB, "ASIOSTFloat32MSB", 4},
    {ASIOST_FLOAT64_MSB, "ASIOSTFloat64MSB", 8}, {ASIOST_INT32_MSB16, "ASIOSTInt32MSB16", 4},
    {ASIOST_INT32_MSB18, "ASIOSTInt32MSB18", 4}, {ASIOST_INT32_MSB20, "ASIOSTInt32MSB20", 4},
    {ASIOST_INT32_MSB24, "ASIOSTInt32MSB24", 4}, {ASIOST_INT16_LSB, "ASIOSTInt16LSB", 2},
    {ASIOST_INT24_LSB, "ASIOSTInt24LSB", 3},     {ASIOST_INT32_LSB, "ASIOSTInt32LSB", 4},
    {ASIOST_FLOAT32_LSB, "ASIOSTFloat32LSB", 4}, {ASIOST_FLOAT64_LSB, "ASIOSTFloat64LSB", 8},
    {ASIOST_INT32_LSB16, "ASIOSTInt32LSB16", 4}, {ASIOST_INT32_LSB18, "ASIOSTInt32LSB18", 4},
    {ASIOST_INT32_LSB20, "ASIOSTInt32LSB20", 4}, {ASIOST_INT32_LSB24, "ASIOSTInt32LSB24", 4},
};

// Gives null for a code not in the table; the two lookups below turn that into "unknown" and 0.
const TypeRow* find_type(int32_t code) {
  for (const TypeRow& r : kTypes)
    if (r.code == code) return &r;
  return nullptr;
}

// 0xFF below a negative host sample, else 0x00.
inline uint8_t fill(bool negative) { return negative ? 0xFF : 0x00; }

inline int32_t load_s32(const uint8_t* p) {
  // Copying through memcpy lets p have any alignment.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(v);
}
inline void store_s32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline float load_f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_f32(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// x times scale truncated toward zero.  Samples beyond -1..+1 saturate at the
// integer range instead of overflowing (NaN gives 0).
inline int32_t scale_trunc(float x, double scale) {
  // The product is taken in double because a float can't hold 2147483647 and would round it up to
  // 2^31.
  const double v = std::trunc(double(x) * scale);
  // Only NaN differs from itself. It would pass both range checks below and reach the cast, which
  // is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

void nothing(uint8_t*, const uint8_t*) {}

// Host 8-bit unsigned: u - 128 in the top byte, sign fill below.
void u8_i16(uint8_t* d, const uint8_t* s) { d[0] = fill(s[0] < 128); d[1] = uint8_t(s[0] - 128); }
void u8_i24(uint8_t* d, const uint8_t* s) { d[0] = d[1] = fill(s[0] < 128); d[2] = uint8_t(s[0] - 128); }
void u8_i32(uint8_t* d, const uint8_t* s) { d[0] = d[1] = d[2] = fill(s[0] < 128); d[3] = uint8_t(s[0] - 128); }
void u8_f32(uint8_t* d, const uint8_t* s) { store_f32(d, float(int(s[0]) - 128) * (1.0f / 128)); }

// Host 16-bit.
void s16_i16(uint8_t* d, const uint8_t* s) { d[0] = s[0]; d[1] = s[1]; }
// With the sign fill, -1 (0xFFFF) stays -1 (0xFFFFFF) when widened; a zero fill would make it
// -256.
void s16_i24(uint8_t* d, const uint8_t* s) { d[0] = fill(s[1] & 0x80); d[1] = s[0]; d[2] = s[1]; }
void s16_i32(uint8_t* d, const uint8_t* s) { d[0] = d[1] = fill(s[1] & 0x80); d[2] = s[0]; d[3] = s[1]; }
// The cast to int16_t restores the sign: bytes 00 80 combine to 32768, become -32768 and give
// -1.0.
void s16_f32(uint8_t* d, const uint8_t* s) { store_f32(d, float(int16_t(s[0] | s[1] << 8)) * (1.0f / 32768)); }

// Host 24-bit.
void s24_i16(uint8_t* d, const uint8_t* s) { d[0] = s[1]; d[1] = s[2]; }
void s24_i24(uint8_t* d, const uint8_t* s) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
void s24_i32(uint8_t* d, const uint8_t* s) { d[0] = fill(s[2] & 0x80); d[1] = s[0]; d[2] = s[1]; d[3] = s[2]; }
void s24_f32(uint8_t* d, const uint8_t* s) {
  // Placing the three bytes at the top puts their sign bit in bit 31, hence the 2^31 divisor:
  // 0x800000 gives -1.0.
  const int32_t v = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24);
  store_f32(d, float(double(v) * (1.0 / 2147483648.0)));
}

// Host 32-bit integer.
void s32_i16(uint8_t* d, const uint8_t* s) { d[0] = s[2]; d[1] = s[3]; }
void s32_i24(uint8_t* d, const uint8_t* s) { d[0] = s[1]; d[1] = s[2]; d[2] = s[3]; }
void s32_i32(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); }
void s32_f32(uint8_t* d, const uint8_t* s) { store_f32(d, float(double(load_s32(s)) * (1.0 / 2147483648.0))); }

// Host 32-bit float.
void f32_i16(uint8_t* d, const uint8_t* s) {
  int32_t v = scale_trunc(load_f32(s), 32767.0);
  // scale_trunc saturates only at 32 bits, so 2.0 arrives here as 65534 and is cut to 32767.
  v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
  d[0] = uint8_t(v);
  d[1] = uint8_t(v >> 8);
}
void f32_i24(uint8_t* d, const uint8_t* s) {
  // Scaling to 32 bits and keeping the upper three bytes needs no 24-bit clamp: 1.0 gives
  // 0x7FFFFFFF, then 0x7FFFFF.
  const uint32_t v = uint32_t(scale_trunc(load_f32(s), 2147483647.0));
  d[0] = uint8_t(v >> 8);
  d[1] = uint8_t(v >> 16);
  d[2] = uint8_t(v >> 24);
}
void f32_i32(uint8_t* d, const uint8_t* s) { store_s32(d, scale_trunc(load_f32(s), 2147483647.0)); }
// Values beyond -1..+1 pass unchanged here, unlike in the integer conversions.
void f32_f32(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); }

// Rows: host 8, 16, 24, 32 integer, 32 float; columns: Int16LSB, Int24LSB,
// Int32LSB, Float32LSB (the driver output's converter table).
constexpr Converter kTable[5][4] = {
    {u8_i16, u8_i24, u8_i32, u8_f32},     {s16_i16, s16_i24, s16_i32, s16_f32},
    {s24_i16, s24_i24, s24_i32, s24_f32}, {s32_i16, s32_i24, s32_i32, s32_f32},
    {f32_i16, f32_i24, f32_i32, f32_f32},
};

// is_float matters only at 32 bits; other widths ignore it.
int host_row(int32_t bits, bool is_float) {
  switch (bits) {
    case 8: return 0;
    case 16: return 1;
    case 24: return 2;
    case 32: return is_float ? 4 : 3;
    default: return -1;
  }
}

}  // namespace

const char* sample_type_name(int32_t sample_type) {
  const TypeRow* r = find_type(sample_type);
  return r ? r->name : "unknown";
}

int32_t sample_type_bytes(int32_t sample_type) {
  const TypeRow* r = find_type(sample_type);
  return r ? r->bytes : 0;
}

ConverterChoice choose_converter(int32_t sample_type, int32_t host_bits, bool host_float) {
  const int32_t bytes = sample_type_bytes(sample_type);
  const int row = host_row(host_bits, host_float);
  // The subtraction needs the four type codes to be consecutive and in the order of kTable's
  // columns.
  const int column = sample_type >= ASIOST_INT16_LSB && sample_type <= ASIOST_FLOAT32_LSB
                         ? sample_type - ASIOST_INT16_LSB : -1;
  // The size depends on the driver type alone, so Int16LSB with 20 host bits still reports 2.
  if (row < 0 || column < 0) return {nothing, bytes};
  return {kTable[row][column], bytes};
}

}  // namespace vxout::asio
