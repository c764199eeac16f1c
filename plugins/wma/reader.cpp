/*
 * Opens media files through the runtime's synchronous reader and extracts stream numbers, audio
 * format, duration, bitrate, codec name and tags. A ReaderContext holds two interfaces of one
 * reader object, one to open and close files and one to query header attributes, and can be reused
 * for file after file. It has to be created before it is opened, and opened before information is
 * read. The frame count also depends on the stream format that context_open stores in the context.
 */
#include "plugins/wma/reader.h"

#include <cstring>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugins/wma/runtime.h"

namespace vx::wma {
namespace {

constexpr size_t kPathUnits = 513;  // at most 512 characters of a path and the NUL

// An attribute's raw bytes; false when absent or unreadable.
bool attribute(mr::IWMHeaderInfo* h, const char16_t* name, mr::AttrType want, std::vector<uint8_t>* out) {
  if (!h) return false;
  uint16_t stream = 0, length = 0;
  mr::AttrType type{};
  // The first query passes no buffer and only learns type and length; the second fetches the data
  // into a buffer of that size. A value of another type or of zero length counts as absent.
  if (mr::failed(h->GetAttributeByName(&stream, name, &type, nullptr, &length)) || type != want || !length)
    return false;
  out->assign(length, 0);
  return !mr::failed(h->GetAttributeByName(&stream, name, &type, out->data(), &length));
}

// A string attribute converted to the system code page, cut to 127 bytes.
void attribute_text(mr::IWMHeaderInfo* h, const char16_t* name, char* out) {
  // Set first, so that a missing attribute yields an empty string.
  out[0] = 0;
  std::vector<uint8_t> bytes;
  if (!attribute(h, name, mr::WMT_TYPE_STRING, &bytes)) return;
  // The extra zero unit ends the text even if the attribute carries no NUL. An odd last byte is
  // dropped: 7 bytes give 4 units, of which 3 are filled from 6 bytes.
  std::vector<uint16_t> units(bytes.size() / 2 + 1, 0);
  std::memcpy(units.data(), bytes.data(), bytes.size() / 2 * 2);
  vxk_utf16_to_mb(units.data(), out, kInfoText);
}

}  // namespace

bool attribute_qword(mr::IWMHeaderInfo* h, const char16_t* name, uint64_t* value) {
  std::vector<uint8_t> b;
  if (!attribute(h, name, mr::WMT_TYPE_QWORD, &b) || b.size() < 8) return false;
  std::memcpy(value, b.data(), 8);
  return true;
}

// Also accepts a BOOL, which context_open may meet when it asks for "Seekable". The type is
// therefore queried first and then passed on as the wanted one. On failure *value stays untouched.
bool attribute_dword(mr::IWMHeaderInfo* h, const char16_t* name, uint32_t* value) {
  std::vector<uint8_t> b;
  mr::AttrType type{};
  uint16_t stream = 0, length = 0;
  if (!h || mr::failed(h->GetAttributeByName(&stream, name, &type, nullptr, &length))) return false;
  if (type != mr::WMT_TYPE_DWORD && type != mr::WMT_TYPE_BOOL) return false;
  if (!attribute(h, name, type, &b) || b.size() < 4) return false;
  std::memcpy(value, b.data(), 4);
  return true;
}

// Overwrites the context without releasing anything, so it must not hold a live reader. After a
// failure the context is left empty, and destroying it does nothing.
bool context_create(ReaderContext* c) {
  *c = ReaderContext{};
  mr::IWMSyncReader* r = nullptr;
  if (!runtime().create_sync_reader || mr::failed(runtime().create_sync_reader(nullptr, 0, &r)) || !r) return false;
  void* r2 = nullptr;
  void* h = nullptr;
  if (mr::failed(r->QueryInterface(mr::IID::SyncReader2, &r2)) ||
      mr::failed(r->QueryInterface(mr::IID::HeaderInfo, &h))) {
    // If the first query failed, the second was never made; if the second failed, only r2 holds a
    // reference besides r.
    if (r2) static_cast<mr::IWMSyncReader2*>(r2)->Release();
    r->Release();
    return false;
  }
  // Each successful QueryInterface took its own reference, so the object lives on through the two
  // stored pointers.
  r->Release();
  c->reader = static_cast<mr::IWMSyncReader2*>(r2);
  c->header = static_cast<mr::IWMHeaderInfo*>(h);
  return true;
}

void context_destroy(ReaderContext* c) {
  // The file has to be closed while the reader reference is still held.
  context_close(c);
  if (c->header) c->header->Release();
  if (c->reader) c->reader->Release();
  *c = ReaderContext{};
}

void context_close(ReaderContext* c) {
  if (c->reader && c->is_open) c->reader->Close();
  c->is_open = false;
}

bool context_open(ReaderContext* c, const char* path) {
  if (!c->reader || !path) return false;
  // Lets one context open several files in turn without a separate close by the caller.
  context_close(c);
  uint16_t wide[kPathUnits];
  vxk_mb_to_utf16(path, wide, kPathUnits);
  if (mr::failed(c->reader->Open(reinterpret_cast<const char16_t*>(wide)))) return false;
  // Set before the steps that can still fail, so a later context_close also closes a file whose
  // profile could not be read.
  c->is_open = true;
  // Stream number 0 stands for "none found", and clearing the format keeps the previous file's
  // values from leaking into this one.
  c->audio_stream = c->video_stream = 0;
  c->stream_format = mr::WaveFormat{};
  void* p = nullptr;
  if (mr::failed(c->reader->QueryInterface(mr::IID::Profile, &p))) return false;
  auto* profile = static_cast<mr::IWMProfile*>(p);
  uint32_t count = 0;
  profile->GetStreamCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    mr::IWMStreamConfig* s = nullptr;
    if (mr::failed(profile->GetStream(i, &s))) continue;
    uint16_t number = 0;
    uint32_t type = 0;
    s->GetStreamNumber(&number);
    s->GetStreamType(&type);
    // The first audio and the first video stream win; later ones are ignored. What is stored is
    // the stream's own number, not the index i.
    if (type == mr::WMMEDIATYPE_Audio && !c->audio_stream) {
      c->audio_stream = number;
      mr::MediaType t;
      if (!mr::failed(s->GetMediaType(&t)) && t.format_type == mr::WMFORMAT_WaveFormatEx) c->stream_format = t.wave;
    } else if (type == mr::WMMEDIATYPE_Video && !c->video_stream) {
      c->video_stream = number;
    }
    s->Release();
  }
  profile->Release();
  uint32_t seekable = 0;
  // A file without the attribute is treated as not seekable.
  c->seekable = attribute_dword(c->header, u"Seekable", &seekable) && seekable;
  return true;
}

void read_file_information(const ReaderContext& c, FileInformation* info) {
  *info = FileInformation{};
  uint64_t duration = 0;  // 100-ns units
  if (attribute_qword(c.header, u"Duration", &duration)) {
    info->duration_seconds = uint32_t(duration / 10000000);
    // The product is formed in 128 bits, so a long duration cannot overflow before the division.
    // At 44100 Hz, a duration of 25000000 units gives 110250 frames, while the seconds above are
    // cut to 2. Without a stored wave format the rate, and so the result, is 0.
    info->total_frames = uint64_t((unsigned __int128)c.stream_format.rate * duration / 10000000);
  }
  attribute_dword(c.header, u"CurrentBitrate", &info->bitrate);
  // The codec name: the first audio entry of the header's codec list, when
  // shorter than 128 characters.
  void* h2 = nullptr;
  if (c.header && !mr::failed(c.header->QueryInterface(mr::IID::HeaderInfo2, &h2))) {
    auto* header2 = static_cast<mr::IWMHeaderInfo2*>(h2);
    uint32_t count = 0;
    header2->GetCodecInfoCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t name_length = 0, description_length = 0, info_length = 0;
      mr::CodecInfoType type{};
      // As with attributes, a first call without buffers obtains the lengths.
      if (mr::failed(header2->GetCodecInfo(i, &name_length, nullptr, &description_length, nullptr, &type,
                                           &info_length, nullptr)) ||
          type != mr::WMT_CODECINFO_AUDIO)
        continue;
      if (name_length <= kInfoText) {
        // One spare zero unit or byte each, which keeps the name terminated and the buffers
        // non-empty even for a length of 0.
        std::vector<uint16_t> name(name_length + 1u, 0);
        std::vector<uint16_t> description(description_length + 1u, 0);
        std::vector<uint8_t> bytes(info_length + 1u, 0);
        if (!mr::failed(header2->GetCodecInfo(i, &name_length, reinterpret_cast<char16_t*>(name.data()),
                                              &description_length, reinterpret_cast<char16_t*>(description.data()),
                                              &type, &info_length, bytes.data())))
          vxk_utf16_to_mb(name.data(), info->codec, kInfoText);
      }
      // Only the first audio entry is considered, even when its name was too long or could not be
      // read; the codec text then stays as reset.
      break;
    }
    header2->Release();
  }
  attribute_text(c.header, u"Title", info->title);
  attribute_text(c.header, u"Author", info->artist);
  attribute_text(c.header, u"WM/AlbumTitle", info->album);
  attribute_text(c.header, u"Description", info->comment);
}

}  // namespace vx::wma
