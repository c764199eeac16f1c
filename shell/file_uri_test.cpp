// file:// URIs to local paths: the forms the desktop sends, the escapes, and
// what must be refused rather than turned into another path.
#include "shell/file_uri.h"

#include <gtest/gtest.h>

namespace {
using namespace vx::shell;

TEST(FileUri, DecodesLocalFilesAndRefusesTheRest) {
  struct Case {
    const char* uri;
    FileUriResult result;
    const char* path;
  };
  const Case cases[] = {
      {"file:///m/a.mp3", URI_OK, "/m/a.mp3"},
      {"FILE://LocalHost/m/a.mp3", URI_OK, "/m/a.mp3"},
      {"file:/m/a.mp3", URI_OK, "/m/a.mp3"},
      {"file:///m/a%20b%2Ewav", URI_OK, "/m/a b.wav"},
      {"file:///m/%e3%81%82.mp3", URI_OK, "/m/\xE3\x81\x82.mp3"},  // UTF-8 bytes, lower-case hex
      {"file:///m/\xE3\x81\x82.mp3", URI_OK, "/m/\xE3\x81\x82.mp3"},  // sent unencoded
      {"file:///m/%FF.mp3", URI_OK, "/m/\xFF.mp3"},  // bytes kept whatever the character set
      {"file:///m/a%2Fb", URI_OK, "/m/a/b"},
      {"http://host/a.mp3", URI_OTHER_SCHEME, ""},
      {"smb://host/a.mp3", URI_OTHER_SCHEME, ""},
      {"file://host/a.mp3", URI_OTHER_SCHEME, ""},  // another machine's file
      {"fileX:///a.mp3", URI_OTHER_SCHEME, ""},
      {"/m/a.mp3", URI_MALFORMED, ""},             // a path, not a URI
      {"1file:///a", URI_MALFORMED, ""},
      {"file://", URI_MALFORMED, ""},
      {"file:a.mp3", URI_MALFORMED, ""},           // relative
      {"file:///m/a%2", URI_MALFORMED, ""},         // cut escape
      {"file:///m/a%G1", URI_MALFORMED, ""},
      {"file:///m/a%00.mp3", URI_MALFORMED, ""},    // NUL would cut the path
      {"file:///m/a.mp3?x=1", URI_MALFORMED, ""},
      {"file:///m/a.mp3#t=10", URI_MALFORMED, ""},
  };
  for (const Case& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(file_uri_to_path(c.uri, &path), c.result) << c.uri;
    EXPECT_EQ(path, c.result == URI_OK ? c.path : "unchanged") << c.uri;
  }
  std::string path;
  EXPECT_EQ(file_uri_to_path(std::string_view("file:///a\0b", 11), &path), URI_MALFORMED);
}

}  // namespace
