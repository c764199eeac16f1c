/*
 * Implements the reference-counted objects through which the media runtime passes samples, stream
 * settings and profiles, and the text and attribute conversions used around them. Each object
 * starts with one reference that belongs to its creator, and QueryInterface adds another through
 * answer(). A Profile owns one reference to each StreamConfig it lists and stores clones of those
 * given to AddStream and ReconfigStream, so later edits to the caller's object do not reach it.
 * Getters check their out pointers before writing and report failure as an HRESULT.
 */
#include "platform/mediart/ff_objects.h"

#include <algorithm>
#include <cstring>

namespace mr {

// ---- Buffer --------------------------------------------------------------------------
HRESULT Buffer::QueryInterface(IID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID::Unknown || iid == IID::Buffer) return answer(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}
// Hands out a pointer into the buffer's own vector, not a copy. It stays valid only while a
// reference is held and bytes() is not used to resize the vector.
HRESULT Buffer::GetBufferAndLength(uint8_t** buffer, uint32_t* length) {
  if (!buffer || !length) return E_POINTER;
  *buffer = bytes_.data();
  *length = length_;
  return S_OK;
}
HRESULT Buffer::GetBuffer(uint8_t** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = bytes_.data();
  return S_OK;
}
HRESULT Buffer::GetMaxLength(uint32_t* length) {
  if (!length) return E_POINTER;
  *length = uint32_t(bytes_.size());
  return S_OK;
}
// Marks how many allocated bytes hold data without resizing the storage, so length_ never exceeds
// the capacity. A Buffer of 4096 bytes starts at length 0 and accepts 0 to 4096; 4097 is refused
// and the old length stays.
HRESULT Buffer::SetLength(uint32_t length) {
  if (length > bytes_.size()) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

// ---- StreamConfig ---------------------------------------------------------------------
HRESULT StreamConfig::QueryInterface(IID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID::Unknown || iid == IID::StreamConfig || iid == IID::MediaProps) return answer(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT StreamConfig::GetMediaType(MediaType* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}
HRESULT StreamConfig::SetMediaType(const MediaType* type) {
  if (!type) return E_POINTER;
  type_ = *type;
  return S_OK;
}
HRESULT StreamConfig::GetStreamType(uint32_t* major) {
  if (!major) return E_POINTER;
  *major = major_;
  return S_OK;
}
HRESULT StreamConfig::GetStreamNumber(uint16_t* number) {
  if (!number) return E_POINTER;
  *number = number_;
  return S_OK;
}
HRESULT StreamConfig::SetStreamNumber(uint16_t number) {
  if (number < 1 || number > 127) return E_INVALIDARG;  // ASF stream numbers are 7 bits
  number_ = number;
  return S_OK;
}
HRESULT StreamConfig::SetStreamName(const char16_t* name) {
  if (!name) return E_POINTER;
  name_ = name;
  return S_OK;
}
HRESULT StreamConfig::SetConnectionName(const char16_t* name) {
  if (!name) return E_POINTER;
  connection_ = name;
  return S_OK;
}
HRESULT StreamConfig::GetConnectionName(char16_t* name, uint16_t* length) {
  if (!length) return E_POINTER;
  // The length counts char16_t units including the final NUL, so "abc" needs 4. It is capped at
  // 0xFFFF because the caller's count has 16 bits; a longer name is cut to 65534 units.
  const uint16_t need = uint16_t(std::min<size_t>(connection_.size() + 1, 0xFFFF));
  if (!name) {
    *length = need;
    return S_OK;
  }
  // The needed length is written back here too, so the caller can allocate and call again.
  if (*length < need) {
    *length = need;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::copy(connection_.begin(), connection_.begin() + (need - 1), name);
  name[need - 1] = 0;
  *length = need;
  return S_OK;
}
HRESULT StreamConfig::GetBitrate(uint32_t* bitrate) {
  if (!bitrate) return E_POINTER;
  *bitrate = bitrate_;
  return S_OK;
}
HRESULT StreamConfig::SetBitrate(uint32_t bitrate) {
  bitrate_ = bitrate;
  return S_OK;
}
// Returns an independent copy with its own reference count of 1, owned by the caller. The
// constructor takes only the major type and media type, so any field added to the class must also
// be copied here.
StreamConfig* StreamConfig::clone() const {
  auto* c = new StreamConfig(major_, type_);
  c->number_ = number_;
  c->bitrate_ = bitrate_;
  c->name_ = name_;
  c->connection_ = connection_;
  return c;
}

// ---- Profile ----------------------------------------------------------------------------
Profile::~Profile() {
  // Gives back the one reference held per entry; a configuration that a caller got from GetStream
  // lives on until that caller releases it.
  for (StreamConfig* s : streams_) s->Release();
}
HRESULT Profile::QueryInterface(IID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID::Unknown || iid == IID::Profile) return answer(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT Profile::GetVersion(uint32_t* version) {
  if (!version) return E_POINTER;
  *version = 0x00090000;
  return S_OK;
}
HRESULT Profile::GetStreamCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = uint32_t(streams_.size());
  return S_OK;
}
HRESULT Profile::GetStream(uint32_t index, IWMStreamConfig** config) {
  if (!config) return E_POINTER;
  *config = nullptr;
  if (index >= streams_.size()) return E_INVALIDARG;
  // The caller gets the stored object itself with an added reference, not a clone, and must
  // release it.
  return answer(static_cast<IWMStreamConfig*>(streams_[index]), reinterpret_cast<void**>(config));
}
HRESULT Profile::CreateNewStream(uint32_t major, IWMStreamConfig** config) {
  if (!config) return E_POINTER;
  *config = nullptr;
  if (!editable_) return NS_E_INVALID_REQUEST;
  uint16_t next = 1;
  // One above the highest number in use, so gaps are not refilled: streams 1 and 5 give 6. An
  // empty profile gives 1.
  for (StreamConfig* s : streams_) next = std::max<uint16_t>(next, uint16_t(s->number() + 1));
  auto* c = new StreamConfig(major, MediaType{});
  c->SetStreamNumber(next);
  *config = c;
  return S_OK;
}
HRESULT Profile::AddStream(IWMStreamConfig* config) {
  if (!config) return E_POINTER;
  if (!editable_) return NS_E_INVALID_REQUEST;
  // Only configurations of this runtime exist; the profile keeps its own copy.
  auto* c = static_cast<StreamConfig*>(config);
  // Stream numbers are unique within a profile, which lets ReconfigStream find its entry by number
  // alone.
  for (StreamConfig* s : streams_)
    if (s->number() == c->number()) return E_INVALIDARG;
  streams_.push_back(c->clone());
  return S_OK;
}
HRESULT Profile::ReconfigStream(IWMStreamConfig* config) {
  if (!config) return E_POINTER;
  if (!editable_) return NS_E_INVALID_REQUEST;
  auto* c = static_cast<StreamConfig*>(config);
  for (StreamConfig*& s : streams_)
    if (s->number() == c->number()) {
      // The profile's reference goes before the clone is made. If the caller passes the stored
      // object itself, the reference it got from GetStream is what keeps that object alive for the
      // next line.
      s->Release();
      s = c->clone();
      return S_OK;
    }
  return E_INVALIDARG;
}

// ---- text ---------------------------------------------------------------------------------
std::string to_utf8(const char16_t* s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    uint32_t c = *s;
    // Reading s[1] stays in bounds because *s is not the terminator, so s[1] is at worst the NUL.
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment
    // consumes its second half.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
      ++s;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // an unpaired surrogate
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    uint32_t c = *p++;
    int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : c < 0x80 ? 0 : -1;
    // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    if (more > 0) c &= 0x3Fu >> more;
    for (int i = 0; i < more; ++i) {
      // The offending byte is not consumed, so decoding resumes with it after one replacement
      // character.
      if (p >= end || (*p & 0xC0) != 0x80) {
        more = -1;
        break;
      }
      c = c << 6 | (*p++ & 0x3F);
    }
    if (more < 0 || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;  // invalid sequence
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

void copy_utf8(const std::string& s, char* out, uint32_t size) {
  if (!out || !size) return;
  // One byte is kept for the NUL. With the two bytes C3 A9 and size 2, n starts at 1, byte 1 is a
  // continuation byte, and n drops to 0, leaving an empty string.
  size_t n = std::min<size_t>(s.size(), size - 1);
  while (n > 0 && n < s.size() && (uint8_t(s[n]) & 0xC0) == 0x80) --n;  // not inside a character
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

HRESULT put_attribute(const void* bytes, uint16_t size, AttrType type, AttrType* type_out, uint8_t* value,
                      uint16_t* length) {
  if (!length) return E_POINTER;
  // The type is reported even for a length query or a buffer that is too small; sizes here are in
  // bytes.
  if (type_out) *type_out = type;
  if (!value) {
    *length = size;
    return S_OK;
  }
  if (*length < size) {
    *length = size;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(value, bytes, size);
  *length = size;
  return S_OK;
}

// Yields 0 for a null value, another type or fewer bytes than the type needs. The copies avoid
// reading through a possibly misaligned pointer.
uint32_t setting_word(AttrType type, const uint8_t* value, uint32_t size) {
  if (!value) return 0;
  uint32_t w = 0;
  switch (type) {
    case WMT_TYPE_WORD: if (size >= 2) { uint16_t h; std::memcpy(&h, value, 2); w = h; } break;
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: if (size >= 4) std::memcpy(&w, value, 4); break;
    default: break;
  }
  return w;
}

// The match is exact and case-sensitive. A null result means no mapping, and GetAttributeByName
// then looks up the attribute's own name.
const char* metadata_key_for(const std::string& attribute) {
  // ASF attribute names against the common keys of FFmpeg's ASF demuxer and muxer.
  static const char* const kNames[][2] = {
      {"Title", "title"},         {"Author", "artist"},          {"WM/AlbumTitle", "album"},
      {"Description", "comment"}, {"Copyright", "copyright"},    {"WM/Genre", "genre"},
      {"WM/Year", "date"},        {"WM/TrackNumber", "track"},  {"WM/AlbumArtist", "album_artist"},
      {"WM/Composer", "composer"}};
  for (const auto& n : kNames)
    if (attribute == n[0]) return n[1];
  return nullptr;
}

}  // namespace mr
