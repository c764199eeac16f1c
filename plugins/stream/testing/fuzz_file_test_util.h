// For the fuzz targets: the module's file stream served from memory, so that
// a probe reads the fuzzer's bytes without touching the disk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::stream::fuzz {

// Makes `data` the file every st_open of the module's file stream opens.
void use_memory_file(const uint8_t* data, size_t size);

// Probes the memory file, then reads the stream to the end, seeks to a few
// places and reads again, queries everything, and closes it.
void exercise(st_probe_fn probe, const uint8_t* data, size_t size);

}  // namespace vx::stream::fuzz
