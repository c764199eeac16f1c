// Pieces shared by the endpoint backends: reference counting, the device
// collection and property store, and UTF-16 copies of texts.
#pragma once
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/endpoint/vxendpoint.h"

namespace vxep::internal {

template <class Interface>
class RefCounted : public Interface {
 public:
  uint32_t add_ref() override { return ++refs_; }
  uint32_t release() override {
    const uint32_t left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// A malloc'd UTF-16 copy of UTF-8 text (freed with vxep_free).
uint16_t* utf16_copy(const std::string& utf8);

// A device as the backends describe it before it is opened.
struct DeviceDescription {
  std::string id;    // endpoint id
  std::string name;  // friendly name, UTF-8; empty: no name property
};

// A new device object for a description (backend's own).
using DeviceFactory = Device* (*)(const DeviceDescription& d, int index);

// A collection over the devices `make` creates for `list`.
DeviceCollection* make_collection(const std::vector<DeviceDescription>& list, DeviceFactory make);
// A property store answering the friendly name.
PropertyStore* make_property_store(const std::string& name);

// The backends.
bool sim_installed();
std::vector<DeviceDescription> sim_devices(int* default_index);
Device* sim_make_device(const DeviceDescription& d, int index);
std::vector<DeviceDescription> alsa_devices();
Device* alsa_make_device(const DeviceDescription& d, int index);

// Frames of a duration in 100-ns units at `rate`, to the nearest frame.
inline uint32_t duration_frames(int64_t duration, uint32_t rate) {
  return uint32_t((uint64_t(duration) * rate + 5000000) / 10000000);
}

// Whether a format is one this layer can describe: the extensible tag,
// whole bytes per sample and a consistent block align.
inline bool format_is_sane(const EpWaveFormat* f) {
  return f && f->tag == 0xFFFE && f->channels >= 1 && f->bits >= 8 && f->bits % 8 == 0 &&
         f->block_align == f->bits / 8 * f->channels && f->rate > 0;
}
inline bool format_is_float(const EpWaveFormat* f) { return f->subformat[0] == 3; }

}  // namespace vxep::internal
