// The plain objects of the media runtime's back end: sample buffers, media
// properties, stream configurations and profiles, plus the text helpers the
// FFmpeg-backed reader, writer and decoder share.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/mediart/vxmediart.h"

namespace mr {

// AddRef/Release for a class implementing one or more interfaces; the class
// answers QueryInterface itself.
#define MR_REFCOUNTED                                         \
 public:                                                      \
  uint32_t AddRef() override { return ++refs_; }              \
  uint32_t Release() override {                               \
    const uint32_t n = --refs_;                               \
    if (!n) delete this;                                      \
    return n;                                                 \
  }                                                           \
                                                              \
 private:                                                     \
  std::atomic<uint32_t> refs_{1};

template <class T>
HRESULT answer(T* object, void** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

class Buffer final : public INSSBuffer {
  MR_REFCOUNTED
 public:
  explicit Buffer(uint32_t capacity) : bytes_(capacity) {}
  HRESULT QueryInterface(IID iid, void** out) override;
  HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) override;
  HRESULT GetBuffer(uint8_t** buffer) override;
  HRESULT GetMaxLength(uint32_t* length) override;
  HRESULT SetLength(uint32_t length) override;
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  ~Buffer() = default;
  std::vector<uint8_t> bytes_;
  uint32_t length_ = 0;
};

// Media properties of a reader output or a writer input.
template <class Base>
class Props final : public Base {
  MR_REFCOUNTED
 public:
  explicit Props(const MediaType& type) : type_(type) {}
  HRESULT QueryInterface(IID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID::Unknown || iid == IID::MediaProps || iid == own_iid()) return answer(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetType(uint32_t* major) override {
    if (!major) return E_POINTER;
    *major = type_.major;
    return S_OK;
  }
  HRESULT GetMediaType(MediaType* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT SetMediaType(const MediaType* type) override {
    if (!type) return E_POINTER;
    type_ = *type;
    return S_OK;
  }

 private:
  ~Props() = default;
  static constexpr IID own_iid() {
    return std::is_same_v<Base, IWMOutputMediaProps> ? IID::OutputMediaProps : IID::InputMediaProps;
  }
  MediaType type_;
};
using OutputProps = Props<IWMOutputMediaProps>;
using InputProps = Props<IWMInputMediaProps>;

class StreamConfig final : public IWMStreamConfig {
  MR_REFCOUNTED
 public:
  StreamConfig(uint32_t major, const MediaType& type) : major_(major), type_(type) {}
  HRESULT QueryInterface(IID iid, void** out) override;
  HRESULT GetType(uint32_t* major) override { return GetStreamType(major); }
  HRESULT GetMediaType(MediaType* type) override;
  HRESULT SetMediaType(const MediaType* type) override;
  HRESULT GetStreamType(uint32_t* major) override;
  HRESULT GetStreamNumber(uint16_t* number) override;
  HRESULT SetStreamNumber(uint16_t number) override;
  HRESULT SetStreamName(const char16_t* name) override;
  HRESULT SetConnectionName(const char16_t* name) override;
  HRESULT GetConnectionName(char16_t* name, uint16_t* length) override;
  HRESULT GetBitrate(uint32_t* bitrate) override;
  HRESULT SetBitrate(uint32_t bitrate) override;
  StreamConfig* clone() const;
  uint16_t number() const { return number_; }
  const MediaType& type() const { return type_; }
  uint32_t bitrate() const { return bitrate_; }

 private:
  ~StreamConfig() = default;
  uint32_t major_;
  MediaType type_;
  uint16_t number_ = 0;
  uint32_t bitrate_ = 0;
  std::u16string name_, connection_;
};

// A profile: a list of stream configurations.  Readers answer theirs
// read-only (`editable` false).
class Profile final : public IWMProfile {
  MR_REFCOUNTED
 public:
  explicit Profile(bool editable) : editable_(editable) {}
  HRESULT QueryInterface(IID iid, void** out) override;
  HRESULT GetVersion(uint32_t* version) override;
  HRESULT GetStreamCount(uint32_t* count) override;
  HRESULT GetStream(uint32_t index, IWMStreamConfig** config) override;
  HRESULT CreateNewStream(uint32_t major, IWMStreamConfig** config) override;
  HRESULT AddStream(IWMStreamConfig* config) override;
  HRESULT ReconfigStream(IWMStreamConfig* config) override;
  void add(StreamConfig* config) { streams_.push_back(config); }  // takes the reference
  const std::vector<StreamConfig*>& streams() const { return streams_; }

 private:
  ~Profile();
  bool editable_;
  std::vector<StreamConfig*> streams_;
};

// ---- text ------------------------------------------------------------------------
std::string to_utf8(const char16_t* s);
std::u16string to_utf16(const std::string& s);
// UTF-8 cut to at most `size - 1` bytes at a character boundary, NUL ended.
void copy_utf8(const std::string& s, char* out, uint32_t size);

// Attribute value helpers: writes `bytes` into value/length with the
// length-query and too-small rules of GetAttributeByName.
HRESULT put_attribute(const void* bytes, uint16_t size, AttrType type, AttrType* type_out, uint8_t* value,
                      uint16_t* length);
// A BOOL or DWORD setting's value.
uint32_t setting_word(AttrType type, const uint8_t* value, uint32_t size);

// ASF attribute names and FFmpeg's common metadata keys, both ways (the
// content description and WM/ names FFmpeg's ASF demuxer converts).
const char* metadata_key_for(const std::string& attribute);

}  // namespace mr
