#include "shell/file_uri.h"

#include <strings.h>

namespace vx::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 scheme: a letter, then letters, digits, "+", "-", ".".
bool scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

FileUriResult file_uri_to_path(std::string_view uri, std::string* path) {
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return URI_MALFORMED;
  for (size_t i = 0; i < colon; ++i)
    if (!scheme_char(uri[i], i == 0)) return URI_MALFORMED;
  if (colon != 4 || strncasecmp(uri.data(), "file", 4) != 0) return URI_OTHER_SCHEME;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    // The authority: empty or "localhost" names this machine; any other host
    // is a file somewhere else, which this player does not fetch.
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0))
      return URI_OTHER_SCHEME;
    if (slash == std::string_view::npos) return URI_MALFORMED;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return URI_MALFORMED;
  std::string out;
  out.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // A query or fragment is no part of a file's name; a raw NUL ends no path.
    if (c == '?' || c == '#' || c == '\0') return URI_MALFORMED;
    if (c != '%') {
      out += c;
      continue;
    }
    const int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(rest[i + 2]) : -1;
    // An encoded NUL would cut the path short where the file layer reads it.
    if (lo < 0 || (hi == 0 && lo == 0)) return URI_MALFORMED;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *path = std::move(out);
  return URI_OK;
}

}  // namespace vx::shell
