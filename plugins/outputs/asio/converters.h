// Sample converters of the driver output: one host sample (the player's
// format) to one driver sample (the driver's sample type), little-endian.
#pragma once
#include <cstdint>

namespace vxout::asio {

// (driver sample, host sample)
using Converter = void (*)(uint8_t* driver, const uint8_t* host);

struct ConverterChoice {
  Converter convert;  // never null: types without a converter get one that writes nothing
  int32_t bytes;      // size of the driver sample type (0 for an unknown type)
};

// The converter for a driver sample type (AsioSampleType) and a host format
// (bits 8 unsigned, 16, 24, 32; is_float for 32-bit IEEE float).
ConverterChoice choose_converter(int32_t sample_type, int32_t host_bits, bool host_float);

// The capability report's name of a sample type ("unknown" for others) and its size.
const char* sample_type_name(int32_t sample_type);
int32_t sample_type_bytes(int32_t sample_type);

}  // namespace vxout::asio
