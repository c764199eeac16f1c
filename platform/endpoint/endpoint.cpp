// The enumerator over the installed backend (the simulated endpoint when a
// test has installed it, else the ALSA hardware PCMs), the collection and the
// property store.
#include <algorithm>

#include "platform/endpoint/endpoint_internal.h"

namespace vxep::internal {
namespace {

// Presents the render devices of whichever backend is in force as reference-counted objects. The
// enumerator asks sim_installed on every valid request, fetches that backend's descriptions and
// either wraps them with the matching factory in a collection or makes the default device at once.
// A collection keeps its own copy of the list and creates a device only when item asks for one.
// Objects made here start with one reference, which the caller gives back with release, while
// texts are malloc'd and need vxep_free or vxep_prop_clear.
class Collection final : public RefCounted<DeviceCollection> {
 public:
  Collection(std::vector<DeviceDescription> list, DeviceFactory make) : list_(std::move(list)), make_(make) {}
  int32_t get_count(uint32_t* count) override {
    if (!count) return EP_E_POINTER;
    *count = uint32_t(list_.size());
    return EP_OK;
  }
  int32_t item(uint32_t index, Device** out) override {
    if (!out) return EP_E_POINTER;
    *out = nullptr;
    if (index >= list_.size()) return EP_E_NOTFOUND;
    *out = make_(list_[index], int(index));
    return *out ? EP_OK : EP_E_OUTOFMEMORY;
  }

 private:
  std::vector<DeviceDescription> list_;
  DeviceFactory make_;
};

class Properties final : public RefCounted<PropertyStore> {
 public:
  explicit Properties(std::string name) : name_(std::move(name)) {}
  int32_t get_value(uint32_t key, EpPropVariant* value) override {
    if (!value) return EP_E_POINTER;
    *value = EpPropVariant{EP_VT_EMPTY, nullptr};
    // An unknown key or a device without a name is no failure: the caller gets EP_OK with
    // EP_VT_EMPTY and must look at vt.
    if (key == EP_PROP_FRIENDLY_NAME && !name_.empty()) *value = EpPropVariant{EP_VT_LPWSTR, utf16_copy(name_)};
    return EP_OK;
  }

 private:
  std::string name_;
};

class Enumerator final : public RefCounted<DeviceEnumerator> {
 public:
  int32_t enum_audio_endpoints(uint32_t flow, uint32_t, DeviceCollection** out) override {
    if (!out) return EP_E_POINTER;
    if (flow != EP_RENDER) return EP_E_INVALIDARG;
    int default_index = 0;
    *out = sim_installed() ? make_collection(sim_devices(&default_index), sim_make_device)
                           : make_collection(alsa_devices(), alsa_make_device);
    return EP_OK;
  }
  int32_t get_default_audio_endpoint(uint32_t flow, uint32_t, Device** out) override {
    if (!out) return EP_E_POINTER;
    *out = nullptr;
    if (flow != EP_RENDER) return EP_E_INVALIDARG;
    int default_index = 0;
    // Read once, so that the list and the factory below belong to the same backend even if a test
    // installs or removes the simulation meanwhile.
    const bool sim = sim_installed();
    const std::vector<DeviceDescription> list = sim ? sim_devices(&default_index) : alsa_devices();
    if (list.empty() || default_index < 0 || size_t(default_index) >= list.size()) return EP_E_NOTFOUND;
    *out = (sim ? sim_make_device : alsa_make_device)(list[size_t(default_index)], default_index);
    return *out ? EP_OK : EP_E_OUTOFMEMORY;
  }
};

}  // namespace

uint16_t* utf16_copy(const std::string& utf8) {
  // One unit per byte plus the terminator is enough: a four-byte sequence becomes two units, and
  // shorter ones or an invalid byte become one.
  const size_t cap = utf8.size() + 1;
  auto* out = static_cast<uint16_t*>(std::malloc(cap * sizeof(uint16_t)));
  if (out) vxk_utf8_to_utf16(utf8.c_str(), out, cap);
  return out;
}

DeviceCollection* make_collection(const std::vector<DeviceDescription>& list, DeviceFactory make) {
  return new Collection(list, make);
}

PropertyStore* make_property_store(const std::string& name) { return new Properties(name); }

}  // namespace vxep::internal

extern "C" {

int32_t vxep_create_enumerator(vxep::DeviceEnumerator** out) {
  if (!out) return EP_E_POINTER;
  *out = new vxep::internal::Enumerator;
  return EP_OK;
}

void vxep_free(void* p) { std::free(p); }

void vxep_prop_clear(EpPropVariant* value) {
  if (!value) return;
  // Only EP_VT_LPWSTR owns memory; the reset below makes a second clear free nothing.
  if (value->vt == EP_VT_LPWSTR) std::free(value->text);
  *value = EpPropVariant{EP_VT_EMPTY, nullptr};
}

}  // extern "C"
