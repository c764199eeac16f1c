// file:// URIs as the desktop hands them over (RFC 8089 with RFC 3986
// percent-encoding): the local path a URI names.
#pragma once
#include <string>
#include <string_view>

namespace vx::shell {

enum FileUriResult {
  URI_OK = 0,
  URI_OTHER_SCHEME = 1,  // a URI, but not a local file (another scheme or a remote host)
  URI_MALFORMED = 2      // no scheme, a bad escape, a NUL, a query or fragment, a relative path
};

// Decodes "file:///p", "file://localhost/p" and "file:/p" (scheme in any case)
// into the absolute path p with every %HH turned into its byte; the bytes are
// kept as they are (no character set is assumed).  *path is set only on URI_OK.
FileUriResult file_uri_to_path(std::string_view uri, std::string* path);

}  // namespace vx::shell
