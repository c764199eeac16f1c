#include "plugin/text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/vxkernel.h"

namespace {

TEST(Text, DisplayConversionByType) {
  vxk_set_codepage("UTF-8");
  const uint16_t u16[] = {0x3000, 'a', 0};  // ideographic space: low byte zero, not empty
  struct Case { const void* text; uint32_t type; bool ok; const char* expect; } cases[] = {
      {"plain", 0x11, true, "plain"},
      {"\xEF\xBB\xBFtitle", 0x13, true, "title"},                  // byte-order mark skipped
      {"\xF0\x9F\x8E\xB5 song", 0x13, true, "\xF0\x9F\x8E\xB5 song"}, // four-byte character kept
      {"bad\xFF!", 0x13, true, "bad\xEF\xBF\xBD!"},                // invalid -> U+FFFD
      {u16, 0x12, true, "\xE3\x80\x80" "a"},
      {u16, 0x22, true, "\xE3\x80\x80" "a"},                       // only the low four bits count
      {"x", 0x10, false, ""},                                      // kind 0: nothing
  };
  for (auto& c : cases) {
    char out[64];
    EXPECT_EQ(vx::text::to_display(TextRef{c.text, c.type}, out, sizeof out), c.ok) << c.expect;
    EXPECT_STREQ(out, c.expect);
  }
  char small[4];
  vx::text::to_display(TextRef{"abcdef", TEXT_ANSI}, small, sizeof small);
  EXPECT_STREQ(small, "abc") << "ANSI copies up to the buffer size less one";
  vx::text::to_display(TextRef{"a\xE3\x81\x82", TEXT_ANSI}, small, sizeof small);
  EXPECT_STREQ(small, "a") << "but never half a character";
  vxk_set_codepage("SHIFT_JIS");
  vx::text::to_display(TextRef{"ab\x82\xA0", TEXT_ANSI}, small, sizeof small);
  EXPECT_STREQ(small, "ab");
  vxk_set_codepage(nullptr);
}

TEST(Text, TagEmptiness) {
  TagText t{};
  t.type = TEXT_UTF16;
  t.text[0] = 0;
  t.text[1] = 0x30;  // U+3000 little-endian
  EXPECT_FALSE(vx::text::tag_empty(t));
  t.text[1] = 0;
  EXPECT_TRUE(vx::text::tag_empty(t));
  t.type = TEXT_UTF8;
  t.text[0] = 'x';
  EXPECT_FALSE(vx::text::tag_empty(t));
}

// A plug-in entry answering from fixed texts.
struct Fake {
  static const char* title;
  static const char* artist;
  static bool tags;
  static int32_t entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t a3) {
    switch (msg) {
      case PM_GET_TITLE:
        if (!title) return 0;
        *reinterpret_cast<TextRef*>(a2) = TextRef{title, TEXT_UTF8};
        return 1;
      case PM_GET_ARTIST:
        if (!artist) return 0;
        *reinterpret_cast<TextRef*>(a2) = TextRef{artist, TEXT_ANSI};
        return 1;
      case PM_READ_FILE_TAGS: {
        if (!tags) return 0;
        auto* req = reinterpret_cast<TagRequest*>(a3);
        if (req->mask & TAG_TITLE) { std::strcpy(req->title.text, title ? title : ""); req->title.type = TEXT_UTF8; }
        if (req->mask & TAG_ARTIST) { std::strcpy(req->artist.text, artist ? artist : ""); req->artist.type = TEXT_ANSI; }
        if (req->mask & TAG_ALBUM) std::strcpy(req->album.text, "album");  // must not be asked
        return 1;
      }
      case PM_GET_FILE_INFO: {
        auto* fi = reinterpret_cast<FileInfo*>(a2);
        fi->format_name = TextRef{"Linear PCM", TEXT_ANSI};
        fi->rate = 44100; fi->bits = 16; fi->channels = 2; fi->bitrate = 1411200;
        fi->line_count = 2;
        fi->lines[0] = InfoLine{1234, 0, 0, 0, "DataSize = %d [byte]", TEXT_ANSI, 0};
        fi->lines[1] = InfoLine{reinterpret_cast<uintptr_t>("Song"), TEXT_UTF8, 0, 1, "Title = %s", TEXT_ANSI, 0};
        return 1;
      }
    }
    return 0;
  }
};
const char* Fake::title = nullptr;
const char* Fake::artist = nullptr;
bool Fake::tags = false;

TEST(Text, PlayingTitle) {
  struct Case { const char* title; const char* artist; const char* display; const char* list; } cases[] = {
      {"Song", "Band", "Song", "Band - Song"},
      {"Song", "", "Song", "Song"},
      {"Song", nullptr, "Song", "Song"},
      {nullptr, "Band", "file.mp3", "file.mp3"},
      {"", "Band", "file.mp3", "file.mp3"},
  };
  for (auto& c : cases) {
    Fake::title = c.title;
    Fake::artist = c.artist;
    std::string display, list;
    vx::text::playing_title(Fake::entry, 1, "/music/dir.x/file.mp3", &display, &list);
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(list, c.list);
  }
}

TEST(Text, PlaylistItemTitle) {
  struct Case { bool tags; const char* title; const char* artist; bool ok; const char* expect; } cases[] = {
      {true, "Song", "Band", true, "Band - Song"},
      {true, "Song", "", true, "Song"},
      {true, "", "Band", false, ""},  // tags but no title: no title even with an artist
      {false, "Song", "Band", false, ""},
  };
  for (auto& c : cases) {
    Fake::tags = c.tags;
    Fake::title = c.title;
    Fake::artist = c.artist;
    char out[260];
    EXPECT_EQ(vx::text::item_title(Fake::entry, "/a.mp3", out, sizeof out), c.ok);
    EXPECT_STREQ(out, c.expect);
  }
  char tiny[8];
  Fake::tags = true;
  Fake::title = "Longer title";
  Fake::artist = "Band";
  EXPECT_TRUE(vx::text::item_title(Fake::entry, "/a.mp3", tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "Band - ") << "the title goes into what remains of the buffer";
}

TEST(Text, FileInformationText) {
  EXPECT_EQ(vx::text::file_info_text(Fake::entry, 1, LANG_ENGLISH),
            "Format = Linear PCM\r\nSamplingRate = 44100 [Hz]\r\nQuantization 16 [Bit]\r\nChannels = 2 [ch]\r\n"
            "BitRate = 1411200 [bps]\r\nDataSize = 1234 [byte]\r\nTitle = Song\r\n");
  std::string ja = vx::text::file_info_text(Fake::entry, 1, LANG_JAPANESE);
  EXPECT_EQ(ja.rfind("フォーマット = Linear PCM\r\n", 0), 0u);
  // A plug-in that does not answer: the preset empty name and no lines.
  auto silent = [](uintptr_t, uint32_t, uintptr_t, uintptr_t) -> int32_t { return 0; };
  EXPECT_EQ(vx::text::file_info_text(silent, 1, LANG_ENGLISH),
            "Format = \r\nSamplingRate = 0 [Hz]\r\nQuantization 0 [Bit]\r\nChannels = 0 [ch]\r\nBitRate = 0 [bps]\r\n");
}

}  // namespace
