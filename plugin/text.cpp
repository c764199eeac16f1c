#include "plugin/text.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/kernel/vxkernel.h"

namespace vx::text {

// The longest prefix of at most n bytes of the NUL-terminated s (n at most its
// length) that ends on a character boundary of the system code page, so a
// cut never leaves half a multibyte character behind.
static size_t whole_prefix(const char* s, size_t n) {
  if (vxk_codepage_is_sjis()) {
    size_t i = 0;
    while (i < n) {
      const size_t width = vxk_is_lead_byte(static_cast<unsigned char>(s[i])) && s[i + 1] ? 2 : 1;
      if (i + width > n) break;
      i += width;
    }
    return i;
  }
  const char* cp = vxk_codepage();
  if (cp && (!strcasecmp(cp, "UTF-8") || !strcasecmp(cp, "UTF8")))
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool to_display(const TextRef& ref, char* out, size_t cap) {
  if (!out || cap == 0) return false;
  out[0] = '\0';
  const uint32_t kind = VX_TEXT_KIND(ref.type);
  if (!ref.text || kind == 0 || kind > 3) return false;
  switch (kind) {
    case 1: {
      const char* s = static_cast<const char*>(ref.text);
      const size_t n = whole_prefix(s, strnlen(s, cap - 1));
      std::memcpy(out, s, n);
      out[n] = '\0';
      break;
    }
    case 2:
      vxk_utf16_to_mb(static_cast<const uint16_t*>(ref.text), out, cap);
      break;
    case 3: {
      const char* s = static_cast<const char*>(ref.text);
      if (static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
          static_cast<unsigned char>(s[2]) == 0xBF)
        s += 3;
      vxk_utf8_to_mb(s, out, cap);
      break;
    }
  }
  return true;
}

std::string to_display(const TextRef& ref, size_t cap) {
  // Left uninitialised: every way through the conversion writes a terminator
  // within `cap` (the first thing done is an empty text).  Short texts, the
  // common case, need no allocation either.
  char local[512];
  std::unique_ptr<char[]> heap;
  char* buf = local;
  if (cap == 0) cap = 1;
  if (cap > sizeof local) {
    heap.reset(new char[cap]);
    buf = heap.get();
  }
  to_display(ref, buf, cap);
  return buf;
}

bool tag_empty(const TagText& t) {
  if (VX_TEXT_KIND(t.type) == 2) return t.text[0] == 0 && t.text[1] == 0;
  return t.text[0] == 0;
}

const char* file_name_of(const char* path) {
  if (!path) return "";
  const char* sep = vxk_path_last_sep(path);
  return sep ? sep + 1 : path;
}

static std::string tag_display(const TagText& t, size_t cap) {
  TagText copy = t;
  // A plug-in must terminate its slot; make sure of it before reading.
  copy.text[VX_TAG_TEXT_BYTES - 1] = 0;
  copy.text[VX_TAG_TEXT_BYTES - 2] = 0;
  return to_display(TextRef{copy.text, copy.type}, cap);
}

void playing_title(vx_entry_fn entry, uintptr_t instance, const char* path, std::string* display,
                   std::string* list) {
  constexpr size_t kCap = 512;
  std::string d, l;
  if (entry) {
    TextRef artist{nullptr, 0};
    if (entry(instance, PM_GET_ARTIST, reinterpret_cast<uintptr_t>(&artist), 0)) {
      std::string a = to_display(artist, kCap);
      if (!a.empty()) l = a + " - ";
    }
    TextRef title{nullptr, 0};
    if (entry(instance, PM_GET_TITLE, reinterpret_cast<uintptr_t>(&title), 0)) d = to_display(title, kCap);
  }
  if (d.empty()) {
    d = l = file_name_of(path);
  } else {
    l += d;
  }
  if (l.size() > kCap - 1) l.resize(whole_prefix(l.c_str(), kCap - 1));
  if (display) *display = d;
  if (list) *list = l;
}

bool item_title(vx_entry_fn entry, const char* path, char* out, size_t cap) {
  if (!out || cap == 0) return false;
  out[0] = '\0';
  if (!entry || !path) return false;
  // The player zero-fills a little more than the record for the plug-in's sake.
  alignas(TagRequest) uint8_t raw[VX_TAG_REQUEST_ZERO_BYTES] = {};
  TagRequest* req = reinterpret_cast<TagRequest*>(raw);
  req->mask = TAG_TITLE | TAG_ARTIST;
  if (!entry(0, PM_READ_FILE_TAGS, reinterpret_cast<uintptr_t>(path), reinterpret_cast<uintptr_t>(req))) return false;
  if (tag_empty(req->title)) return false;
  std::string result;
  if (!tag_empty(req->artist)) result = tag_display(req->artist, cap) + " - ";
  if (result.size() >= cap) result.clear();
  result += tag_display(req->title, cap - result.size());
  if (result.size() > cap - 1) result.resize(whole_prefix(result.c_str(), cap - 1));
  std::memcpy(out, result.c_str(), result.size() + 1);
  return !result.empty();
}

// Formats a plug-in's label with its one value.  The label is treated as data:
// its first conversion is replaced by the value, whatever letter it uses, so a
// label that does not match its value cannot misread memory.
static std::string format_label(const char* label, const std::string& value) {
  std::string out;
  bool used = false;
  for (const char* p = label; p && *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0123456789.lhz", *q)) ++q;
    if (!*q) break;
    if (!used) out += value;
    used = true;
    p = q;
  }
  return out;
}

std::string file_info_text(vx_entry_fn entry, uintptr_t instance, int language) {
  FileInfo info{};
  info.format_name = TextRef{"", TEXT_ANSI};
  info.line_count = 0;
  if (entry) entry(instance, PM_GET_FILE_INFO, reinterpret_cast<uintptr_t>(&info), 0);
  const char* name = info.format_name.text ? static_cast<const char*>(info.format_name.text) : "";
  char buf[1024];
  if (language == LANG_ENGLISH) {
    std::snprintf(buf, sizeof buf,
                  "Format = %.255s\r\nSamplingRate = %u [Hz]\r\nQuantization %u [Bit]\r\nChannels = %u [ch]\r\n"
                  "BitRate = %u [bps]\r\n",
                  name, info.rate, info.bits, info.channels, info.bitrate);
  } else {
    std::snprintf(buf, sizeof buf,
                  "フォーマット = %.255s\r\nサンプリングレート = %u [Hz]\r\n量子化ビット数 %u [Bit]\r\n"
                  "チャンネル数 = %u [ch]\r\nビットレート = %u [bps]\r\n",
                  name, info.rate, info.bits, info.channels, info.bitrate);
  }
  std::string text = buf;
  const uint32_t lines = info.line_count > VX_INFO_LINES_MAX ? VX_INFO_LINES_MAX : info.line_count;
  for (uint32_t i = 0; i < lines; ++i) {
    const InfoLine& line = info.lines[i];
    std::string value;
    if (line.is_text) {
      value = to_display(TextRef{reinterpret_cast<const void*>(line.value), line.value_type}, 256);
    } else {
      value = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(line.value)));
    }
    text += format_label(line.label, value);
    text += "\r\n";
  }
  return text;
}

}  // namespace vx::text
