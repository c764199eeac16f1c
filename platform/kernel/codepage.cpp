// Conversions between the system multibyte code page, UTF-16LE and UTF-8, and
// the multibyte-aware search for the last "." and "/" of a path.
//
// UTF-8 <-> UTF-16 is done here directly (exact, invalid input -> U+FFFD);
// other code pages go through iconv.  Every function cuts at a character
// boundary when the output is full and always terminates it.
#include "platform/kernel/vxkernel.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_cp_mutex;
std::string g_forced;

std::string codepage_name() {
  std::lock_guard<std::mutex> lock(g_cp_mutex);
  if (!g_forced.empty()) return g_forced;
  const char* cs = nl_langinfo(CODESET);  // NOLINT(concurrency-mt-unsafe): under g_cp_mutex
  // The C locale reports ASCII; this platform's texts are UTF-8 then.
  if (!cs || !*cs || !std::strcmp(cs, "ANSI_X3.4-1968") || !std::strcmp(cs, "ASCII")) return "UTF-8";
  return cs;
}

bool is_utf8_name(const std::string& n) {
  return n == "UTF-8" || n == "utf-8" || n == "UTF8" || n == "utf8";
}

// Decodes one UTF-8 character at s; *len receives the bytes consumed.
// Overlong forms, surrogates and values past U+10FFFF are invalid (U+FFFD, 1 byte).
uint32_t utf8_next(const unsigned char* s, size_t* len) {
  unsigned char c = s[0];
  if (c < 0x80) { *len = 1; return c; }
  int n;
  uint32_t cp, min;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else { *len = 1; return 0xFFFD; }
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) { *len = 1; return 0xFFFD; }  // also stops at NUL
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { *len = 1; return 0xFFFD; }
  *len = static_cast<size_t>(n);
  return cp;
}

// Decodes one UTF-16 code point; lone surrogates give U+FFFD.
uint32_t utf16_next(const uint16_t* s, size_t* len) {
  uint16_t u = s[0];
  if (u >= 0xD800 && u <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
    *len = 2;
    return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (s[1] - 0xDC00);
  }
  *len = 1;
  return (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
}

size_t put_utf8(uint32_t cp, char* out) {
  if (cp < 0x80) { out[0] = static_cast<char>(cp); return 1; }
  if (cp < 0x800) { out[0] = static_cast<char>(0xC0 | (cp >> 6)); out[1] = static_cast<char>(0x80 | (cp & 0x3F)); return 2; }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

size_t put_utf16(uint32_t cp, uint16_t* out) {
  if (cp < 0x10000) { out[0] = static_cast<uint16_t>(cp); return 1; }
  cp -= 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Code points of a multibyte text in a non-UTF-8 code page, via iconv.
std::vector<uint32_t> mb_decode(const char* in, const std::string& cp) {
  std::vector<uint32_t> out;
  iconv_t cd = iconv_open("UTF-32LE", cp.c_str());
  size_t left = std::strlen(in);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t i = 0; i < left; ++i) out.push_back(static_cast<unsigned char>(in[i]) < 0x80 ? static_cast<unsigned char>(in[i]) : 0xFFFD);
    return out;
  }
  char* src = const_cast<char*>(in);
  while (left > 0) {
    uint32_t buf[64];
    char* dst = reinterpret_cast<char*>(buf);
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    size_t got = (sizeof buf - room) / 4;
    out.insert(out.end(), buf, buf + got);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back(0xFFFD);  // invalid or incomplete sequence: skip one byte
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

// Appends the multibyte form of one code point (non-UTF-8 page); '?' when unmappable.
std::string mb_encode_one(iconv_t cd, uint32_t cp) {
  char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
  char out[16];
  char* src = in;
  char* dst = out;
  size_t left = 4, room = sizeof out;
  if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1))
    return cp < 0x80 ? std::string(1, static_cast<char>(cp)) : std::string("?");
  return std::string(out, sizeof out - room);
}

template <typename Next>
size_t emit_mb(Next next, char* out, size_t cap) {
  // `next` yields code points until it returns false.
  if (!out || cap == 0) return 0;
  const std::string cp = codepage_name();
  size_t n = 0;
  uint32_t c;
  if (is_utf8_name(cp)) {
    char tmp[4];
    while (next(&c)) {
      size_t k = put_utf8(c, tmp);
      if (n + k + 1 > cap) break;
      std::memcpy(out + n, tmp, k);
      n += k;
    }
  } else {
    iconv_t cd = iconv_open(cp.c_str(), "UTF-32LE");
    while (next(&c)) {
      std::string s = mb_encode_one(cd, c);
      if (n + s.size() + 1 > cap) break;
      std::memcpy(out + n, s.data(), s.size());
      n += s.size();
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  out[n] = '\0';
  return n;
}

template <typename Next>
size_t emit_utf16(Next next, uint16_t* out, size_t cap) {
  if (!out || cap == 0) return 0;
  size_t n = 0;
  uint32_t c;
  uint16_t tmp[2];
  while (next(&c)) {
    size_t k = put_utf16(c, tmp);
    if (n + k + 1 > cap) break;
    for (size_t i = 0; i < k; ++i) out[n + i] = tmp[i];
    n += k;
  }
  out[n] = 0;
  return n;
}

template <typename Next>
size_t emit_utf8(Next next, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  size_t n = 0;
  uint32_t c;
  char tmp[4];
  while (next(&c)) {
    size_t k = put_utf8(c, tmp);
    if (n + k + 1 > cap) break;
    std::memcpy(out + n, tmp, k);
    n += k;
  }
  out[n] = '\0';
  return n;
}

// Generators of code points.
struct Utf8Reader {
  const unsigned char* p;
  bool operator()(uint32_t* c) {
    if (!p || !*p) return false;
    size_t len;
    *c = utf8_next(p, &len);
    p += len;
    return true;
  }
};
struct Utf16Reader {
  const uint16_t* p;
  bool operator()(uint32_t* c) {
    if (!p || !*p) return false;
    size_t len;
    *c = utf16_next(p, &len);
    p += len;
    return true;
  }
};
struct VecReader {
  std::vector<uint32_t> v;
  size_t i = 0;
  bool operator()(uint32_t* c) {
    if (i >= v.size()) return false;
    *c = v[i++];
    return true;
  }
};

// Code points of a text in the system code page.
template <typename Fn>
size_t with_mb_reader(const char* in, Fn fn) {
  const std::string cp = codepage_name();
  if (!in) in = "";
  if (is_utf8_name(cp)) return fn(Utf8Reader{reinterpret_cast<const unsigned char*>(in)});
  return fn(VecReader{mb_decode(in, cp)});
}

}  // namespace

extern "C" {

void vxk_set_codepage(const char* name) {
  std::lock_guard<std::mutex> lock(g_cp_mutex);
  g_forced = name ? name : "";
}

const char* vxk_codepage(void) {
  static thread_local std::string name;
  name = codepage_name();
  return name.c_str();
}

int vxk_codepage_is_sjis(void) {
  std::string n = codepage_name();
  for (auto& ch : n) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return n == "SHIFT_JIS" || n == "SHIFT-JIS" || n == "SJIS" || n == "CP932" || n == "WINDOWS-31J";
}

size_t vxk_utf16_len(const uint16_t* s) {
  size_t n = 0;
  if (s) while (s[n]) ++n;
  return n;
}

size_t vxk_mb_to_utf16(const char* in, uint16_t* out, size_t cap) {
  return with_mb_reader(in, [&](auto reader) { return emit_utf16(reader, out, cap); });
}

size_t vxk_utf16_to_mb(const uint16_t* in, char* out, size_t cap) {
  return emit_mb(Utf16Reader{in}, out, cap);
}

size_t vxk_utf8_to_mb(const char* in, char* out, size_t cap) {
  return emit_mb(Utf8Reader{reinterpret_cast<const unsigned char*>(in)}, out, cap);
}

size_t vxk_mb_to_utf8(const char* in, char* out, size_t cap) {
  return with_mb_reader(in, [&](auto reader) { return emit_utf8(reader, out, cap); });
}

size_t vxk_utf16_to_utf8(const uint16_t* in, char* out, size_t cap) {
  return emit_utf8(Utf16Reader{in}, out, cap);
}

size_t vxk_utf8_to_utf16(const char* in, uint16_t* out, size_t cap) {
  return emit_utf16(Utf8Reader{reinterpret_cast<const unsigned char*>(in)}, out, cap);
}

int vxk_is_lead_byte(unsigned char b) {
  if (!vxk_codepage_is_sjis()) return 0;
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xF5);
}

static const char* last_of(const char* path, char wanted) {
  if (!path) return nullptr;
  const bool sjis = vxk_codepage_is_sjis();
  const char* found = nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    if (sjis && ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xF5))) {
      if (!p[1]) break;  // a lead byte at the end has no trail byte
      ++p;               // the trail byte may equal '.' or '/' (0x2E/0x2F never do in practice, '\\' does)
      continue;
    }
    if (*p == static_cast<unsigned char>(wanted)) found = reinterpret_cast<const char*>(p);
  }
  return found;
}

const char* vxk_path_last_dot(const char* path) { return last_of(path, '.'); }
const char* vxk_path_last_sep(const char* path) { return last_of(path, '/'); }

}  // extern "C"
