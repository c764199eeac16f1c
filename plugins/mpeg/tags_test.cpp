// Tag readers: ID3v2.2/2.3/2.4, ID3v1, Lyrics3 v2, the leading block and the
// RIFF wrappers, over streams built byte by byte.
#include "plugins/mpeg/tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/mpeg/mem_stream_test_util.h"

namespace vx::mpeg {
namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void put_be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put_le32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}
// Drops the bits above 28. 200 becomes 00 00 01 48 (1 x 128 + 72), where the plain form is 00 00
// 00 C8; syncsafe32 reads it back.
void put_syncsafe(Bytes& b, uint32_t v) {
  for (int s = 21; s >= 0; s -= 7) b.push_back(uint8_t((v >> s) & 0x7F));
}

// One ID3v2 frame; the size field is plain (2.3) or syncsafe (2.4).
Bytes frame(const char* id, const Bytes& payload, int major = 3) {
  // Takes exactly four characters from id, so a shorter id must not be passed.
  Bytes f(id, id + 4);
  if (major == 4) put_syncsafe(f, uint32_t(payload.size()));
  else put_be32(f, uint32_t(payload.size()));
  // Two flag bytes complete the 10-byte frame header that read_id3v2_frames steps over to reach
  // the payload.
  f.push_back(0);
  f.push_back(0);
  append(f, payload);
  return f;
}
// The encoding byte comes first because read_text_frame takes it from the payload's first byte; a
// byte order mark, if wanted, has to be part of what follows.
Bytes text_payload(uint8_t enc, const std::string& s) {
  Bytes p{enc};
  append(p, s);
  return p;
}
Bytes id3v2(int major, const Bytes& frames, uint8_t flags = 0, size_t padding = 0) {
  Bytes t{'I', 'D', '3', uint8_t(major), 0, flags};
  // The size field counts frames and padding but neither the 10-byte header nor the footer;
  // read_tags adds those itself.
  put_syncsafe(t, uint32_t(frames.size() + padding));
  append(t, frames);
  // Zero padding looks like a frame id of four zero bytes, which ends the frame walk.
  t.resize(t.size() + padding, 0);
  if (flags & 0x10) append(t, Bytes(10, 0));  // footer
  return t;
}
// Fields sit at the offsets copy_id3v1_field is given. Unused bytes stay zero, so a shorter text
// ends at a zero byte and only one that fills its width gets its trailing spaces removed.
Bytes id3v1(const std::string& title, const std::string& artist, const std::string& album,
            const std::string& comment) {
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(&t[3], title.data(), std::min<size_t>(30, title.size()));
  std::memcpy(&t[33], artist.data(), std::min<size_t>(30, artist.size()));
  std::memcpy(&t[63], album.data(), std::min<size_t>(30, album.size()));
  std::memcpy(&t[97], comment.data(), std::min<size_t>(28, comment.size()));
  return t;
}
// Stand-in audio: the tag readers never look inside it.
Bytes audio(size_t n) { return Bytes(n, 0xAB); }

Tags read(const Bytes& file, uint32_t* length = nullptr) {
  MemStream m = mem_stream(file);
  StreamTable st = mem_stream_table();
  Tags t;
  // The 64-bit length is narrowed here, which loses nothing for files of a few thousand bytes.
  uint32_t s = read_tags(st, &m, &t);
  if (length) *length = s;
  return t;
}
// Stops at the first zero byte, so it suits the single-byte and UTF-8 fields; UTF-16 fields have
// to be compared as bytes.
std::string text(const Tags& t, int f) { return t.text[f]; }

TEST(Tags, Id3v23TextsAndLengths) {
  Bytes f = id3v2(3, [] {
    Bytes fr = frame("TIT2", text_payload(0, "First"));
    append(fr, frame("TXXX", text_payload(0, "ignored")));
    append(fr, frame("TPE1", text_payload(0, "Artist")));
    append(fr, frame("TALB", text_payload(0, "Album")));
    append(fr, frame("TIT2", text_payload(0, "Second")));  // a later frame replaces
    return fr;
  }(), 0, 20);
  const size_t tag_len = f.size();
  append(f, audio(3000));
  uint32_t s = 0;
  Tags t = read(f, &s);
  EXPECT_EQ(s, f.size());
  EXPECT_EQ(t.id3v2_marker, 2u);
  EXPECT_EQ(t.id3v2_major, 3u);
  EXPECT_EQ(t.id3v2_length, tag_len);
  EXPECT_EQ(t.audio_start(), tag_len);
  EXPECT_EQ(t.trailing_bytes(), 0u);
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "Second");
  EXPECT_EQ(text(t, TAG_FIELD_ARTIST), "Artist");
  EXPECT_EQ(text(t, TAG_FIELD_ALBUM), "Album");
  // ID3v2 never supplies the comment field, only ID3v1 does, and this file has no ID3v1 tag.
  EXPECT_TRUE(t.field_empty(TAG_FIELD_COMMENT));
  EXPECT_EQ(t.text_type(TAG_FIELD_TITLE), uint32_t(TEXT_ANSI));
}

TEST(Tags, Id3v24SyncsafeSizesUtf8MarkAndFooter) {
  // The mark's three bytes and the encoding byte are the four that read_text_frame skips, leaving
  // five bytes of text.
  Bytes tit2 = text_payload(3, "\xEF\xBB\xBF");
  append(tit2, "Caf\xC3\xA9");
  Bytes frames = frame("TIT2", tit2, 4);
  // A frame of 200 bytes: its syncsafe size differs from the plain one.
  append(frames, frame("PRIV", Bytes(200, 0x41), 4));
  // Reached only if the PRIV size is decoded as syncsafe. Read as a plain number it would be 328
  // instead of 200, the walk would leave the 264-byte tag and the artist would stay empty.
  append(frames, frame("TPE1", text_payload(3, "Band"), 4));
  Bytes f = id3v2(4, frames, 0x10);
  const size_t tag_len = f.size();
  append(f, audio(2000));
  Tags t = read(f);
  EXPECT_EQ(t.id3v2_length, tag_len);  // header + size + footer
  EXPECT_EQ(t.id3v2_flags, 0x10);
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "Caf\xC3\xA9");
  EXPECT_EQ(text(t, TAG_FIELD_ARTIST), "Band");
  EXPECT_EQ(t.text_type(TAG_FIELD_TITLE), uint32_t(TEXT_UTF8));
}

TEST(Tags, Utf16BothByteOrderMarksArriveLittleEndian) {
  // "Ab" then U+3000 (zero low byte).
  struct Case { Bytes mark; uint8_t enc; Bytes body; };
  const Bytes le_units{'A', 0, 'b', 0, 0x00, 0x30};
  const Bytes be_units{0, 'A', 0, 'b', 0x30, 0x00};
  // Encoding 1 takes its byte order from the mark and skips three bytes; encoding 2 has no mark,
  // is always big-endian and skips one. All three cases leave the same six bytes of text.
  const Case cases[] = {{{0xFE, 0xFF}, 1, be_units}, {{0xFF, 0xFE}, 1, le_units}, {{}, 2, be_units}};
  for (const auto& c : cases) {
    Bytes p{c.enc};
    append(p, c.mark);
    append(p, c.body);
    Bytes f = id3v2(3, frame("TIT2", p));
    append(f, audio(500));
    Tags t = read(f);
    // The stored encoding stays that of the frame even though the text has been swapped to
    // little-endian.
    EXPECT_EQ(t.encoding[TAG_FIELD_TITLE], c.enc);
    EXPECT_EQ(t.text_type(TAG_FIELD_TITLE), uint32_t(TEXT_UTF16));
    EXPECT_EQ(0, std::memcmp(t.text[TAG_FIELD_TITLE], le_units.data(), le_units.size()));
    EXPECT_EQ(t.text[TAG_FIELD_TITLE][6], 0);
    EXPECT_EQ(t.text[TAG_FIELD_TITLE][7], 0);
    EXPECT_FALSE(t.field_empty(TAG_FIELD_TITLE));
  }
}

TEST(Tags, LongTextsAreCutAndStayTerminated) {
  // 300 text bytes are cut to 254; 255 UTF-16 bytes keep whole units and the
  // 16-bit terminator inside the field.
  Bytes f = id3v2(3, frame("TIT2", text_payload(0, std::string(300, 'x'))));
  append(f, audio(100));
  Tags t = read(f);
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), std::string(254, 'x'));

  Bytes p{1, 0xFF, 0xFE};
  // 255 is below the 256 limit, so the cut to 254 does not apply; rounding down to whole units is
  // what drops the last byte and leaves two zero bytes at the end.
  for (int i = 0; i < 255; ++i) p.push_back('y');
  f = id3v2(3, frame("TALB", p));
  append(f, audio(100));
  t = read(f);
  const char* a = t.text[TAG_FIELD_ALBUM];
  EXPECT_EQ(a[253], 'y');
  EXPECT_EQ(a[254], 0);
  EXPECT_EQ(a[255], 0);
}

TEST(Tags, Id3v22IsSkippedAndId3v1FillsTheFields) {
  Bytes v22{'I', 'D', '3', 2, 0, 0};
  Bytes body;
  append(body, "TT2");
  // A 2.2 frame has a three-byte id and a three-byte size: 6 here, for the encoding byte 0 and the
  // five letters.
  body.insert(body.end(), {0, 0, 6, 0});
  append(body, "Ghost");
  put_syncsafe(v22, uint32_t(body.size()));
  append(v22, body);
  Bytes f = v22;
  append(f, audio(1000));
  append(f, id3v1("Title padded", "Artist", "Album", "A comment"));
  Tags t = read(f);
  EXPECT_EQ(t.id3v2_marker, 2u);
  EXPECT_EQ(t.id3v2_major, 2u);
  // The tag's frames are not walked, but its 22 bytes still count towards the audio start.
  EXPECT_EQ(t.audio_start(), v22.size());
  EXPECT_EQ(t.id3v1_length, 128u);
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "Title padded");
  EXPECT_EQ(text(t, TAG_FIELD_ARTIST), "Artist");
  EXPECT_EQ(text(t, TAG_FIELD_ALBUM), "Album");
  EXPECT_EQ(text(t, TAG_FIELD_COMMENT), "A comment");
}

TEST(Tags, Id3v1FullWidthLosesTrailingSpacesAndOnlyFillsEmptyFields) {
  Bytes f = id3v2(3, frame("TIT2", text_payload(0, "From v2")));
  append(f, audio(1000));
  Bytes v1 = id3v1(std::string(30, ' '), "Artist" + std::string(24, ' '), "Al  bum", "");
  // Overwrites the first 8 of 30 spaces, giving a full-width title that must lose to the ID3v2
  // one.
  std::memcpy(&v1[3], "v1 title", 8);
  append(f, v1);
  Tags t = read(f);
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "From v2");  // ID3v2 wins
  EXPECT_EQ(text(t, TAG_FIELD_ARTIST), "Artist");  // 30 bytes wide: stripped
  EXPECT_EQ(text(t, TAG_FIELD_ALBUM), "Al  bum");  // stops at its zero byte
  EXPECT_EQ(t.trailing_bytes(), 128u);
}

TEST(Tags, Lyrics3BlockBeforeId3v1AndAtTheEnd) {
  Bytes lyrics;
  append(lyrics, "LYRICSBEGIN");
  append(lyrics, "IND0000210");
  // The size covers the 21 bytes from LYRICSBEGIN on, not the 15 bytes of six digits and end mark,
  // hence the + 15 in the expected lengths.
  const std::string size = std::to_string(lyrics.size());
  Bytes block = lyrics;
  append(block, std::string(6 - size.size(), '0') + size + "LYRICS200");

  Bytes f = audio(2000);
  append(f, block);
  append(f, id3v1("T", "A", "B", "C"));
  Tags t = read(f);
  EXPECT_EQ(t.lyrics3_length, lyrics.size() + 15);
  EXPECT_EQ(t.trailing_bytes(), lyrics.size() + 15 + 128);

  // Without an ID3v1 tag the end mark is looked for in the last 15 bytes of the stream instead of
  // the 15 before the tag.
  f = audio(2000);
  append(f, block);
  t = read(f);
  EXPECT_EQ(t.id3v1_length, 0u);
  EXPECT_EQ(t.lyrics3_length, lyrics.size() + 15);

  // A size larger than the whole stream is not taken.
  f = audio(100);
  // 999999 + 15 is more than the 115 bytes of this file, so the block is refused.
  append(f, "999999LYRICS200");
  EXPECT_EQ(read(f).lyrics3_length, 0u);
}

TEST(Tags, LeadingBlockThenId3v2) {
  Bytes f(128, 0);
  // A nonzero byte shows that the block need not be all zero. The ID3v2 tag is found because
  // read_tags probes again at offset 128.
  f[1] = 7;  // bytes 0 and 72 are zero
  Bytes tag = id3v2(3, frame("TIT2", text_payload(0, "Lead")));
  append(f, tag);
  append(f, audio(1000));
  Tags t = read(f);
  EXPECT_EQ(t.leading_length, 128u);
  EXPECT_EQ(t.audio_start(), 128 + tag.size());
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "Lead");
}

// RIFF files around 1000 bytes of audio and a 30-byte trailing chunk.
Bytes riff(const char* form, uint16_t format_tag, uint32_t fmt_size, size_t* payload) {
  Bytes f;
  append(f, "RIFF");
  // The RIFF size can be zero, since find_riff_data does not read it.
  put_le32(f, 0);
  append(f, form);
  if (std::string(form) == "WAVE") {
    append(f, "fmt ");
    put_le32(f, fmt_size);
    // fmt_size must be at least 2 for a WAVE file, because the format tag is written into the
    // first two bytes.
    Bytes fmt(fmt_size, 0);
    fmt[0] = uint8_t(format_tag);
    fmt[1] = uint8_t(format_tag >> 8);
    append(f, fmt);
    append(f, "fact");
    put_le32(f, 3);  // odd size: no pad byte follows
    append(f, Bytes(3, 1));
  }
  append(f, "data");
  put_le32(f, 1000);
  *payload = f.size();
  append(f, audio(1000));
  // 8 header bytes and 22 of content make the 30 trailing bytes.
  append(f, "LIST");
  put_le32(f, 22);
  append(f, Bytes(22, 0));
  return f;
}

TEST(Tags, RiffWrappers) {
  struct Case { const char* form; uint16_t tag; uint32_t fmt_size; bool wrapper; };
  const Case cases[] = {
      {"RMP3", 0, 0, true},
      {"WAVE", 0x55, 30, true},
      {"WAVE", 0x55, 14, true},
      {"WAVE", 0x01, 16, false},  // plain PCM is not a wrapper
      {"WAVE", 0x55, 12, false},  // fmt chunk too small
  };
  for (const auto& c : cases) {
    size_t payload = 0;
    Bytes f = riff(c.form, c.tag, c.fmt_size, &payload);
    Tags t = read(f);
    SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.tag));
    if (c.wrapper) {
      EXPECT_EQ(t.riff_header_length, payload);
      EXPECT_EQ(t.riff_trailing_length, 30u);
      // For RMP3 the file is 1050 bytes: 20 before the audio and 30 after it.
      EXPECT_EQ(f.size() - t.audio_start() - t.trailing_bytes(), 1000u);
    } else {
      EXPECT_EQ(t.riff_header_length, 0u);
      EXPECT_EQ(t.riff_trailing_length, 0u);
    }
  }
}

TEST(Tags, DamagedTagsStayInsideTheirBytes) {
  // A tag size far beyond the file, a frame whose size runs past the tag, a
  // cut stream, a RIFF chunk size that wraps: all read without a fault.
  Bytes f{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  append(f, frame("TIT2", text_payload(0, "Cut")));
  f.resize(f.size() - 1);
  Tags t = read(f);
  // The file ends after 23 bytes, but the probe buffer is zero-filled, so the text's missing third
  // byte reads as zero.
  EXPECT_EQ(text(t, TAG_FIELD_TITLE), "Cu");
  // The claimed length is reported as it stands, not limited to the stream.
  EXPECT_EQ(t.id3v2_length, 0x0FFFFFFFu + 10);

  Bytes g = id3v2(3, frame("TPE1", text_payload(0, "x")));
  g[10 + 4] = 0x7F;  // frame size 0x7Fxxxxxx
  append(g, audio(50));
  t = read(g);
  // The frame claims far more than the tag holds, so its text is limited to the 2 payload bytes
  // inside the 22-byte tag.
  EXPECT_EQ(text(t, TAG_FIELD_ARTIST)[0], 'x');

  size_t payload;
  Bytes r = riff("RMP3", 0, 0, &payload);
  r[16] = 0xFF; r[17] = 0xFF; r[18] = 0xFF; r[19] = 0xFF;  // the data chunk's size
  t = read(r);
  EXPECT_EQ(t.riff_header_length, payload);
  // The data end is 20 + 0xFFFFFFFF, computed in 64 bits and so beyond the file; a 32-bit sum
  // would wrap to 19 and report a false trailing length.
  EXPECT_EQ(t.riff_trailing_length, 0u);

  // Nothing is compared; the lengths lie below the 143-byte tail, where it is right-aligned in its
  // buffer, and around the 15 and 128 byte limits.
  for (size_t n : {0, 3, 15, 72, 127, 142}) read(Bytes(n, 'T'));
}

TEST(Tags, TagRequestFillsOnlyAskedSlots) {
  Bytes f = id3v2(3, frame("TIT2", Bytes{1, 0xFF, 0xFE, 'Q', 0}));
  append(f, audio(10));
  append(f, id3v1("", "Art", "Alb", "Com"));
  Tags t = read(f);
  TagRequest req;
  // The fill pattern makes a slot that was not written recognisable.
  std::memset(&req, 0x5A, sizeof req);
  req.mask = TAG_TITLE | TAG_ALBUM;
  fill_tag_request(t, &req);
  EXPECT_EQ(req.title.type, uint32_t(TEXT_UTF16));
  EXPECT_EQ(req.title.text[0], 'Q');
  EXPECT_EQ(req.title.text[2], 0);
  // The album comes from the ID3v1 tag, so one request can carry texts of different types.
  EXPECT_EQ(req.album.type, uint32_t(TEXT_ANSI));
  EXPECT_STREQ(req.album.text, "Alb");
  // The artist was read from the tag too, but its mask bit is clear.
  EXPECT_EQ(uint8_t(req.artist.text[0]), 0x5A);
  EXPECT_EQ(req.comment.type, 0x5A5A5A5Au);
}

}  // namespace
}  // namespace vx::mpeg
