// Title texts and their buffer limits: whole characters only, in UTF-8 and
// Shift_JIS, from a stand-in decoder entry and from the MPEG input's tags.
#include "engine/builtins.h"
#include "ui/titles.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/vxkernel.h"
#include "ui/aux_test_util.h"

using namespace vx::ui;

namespace {

// "あいう…" repeated: three bytes per character in UTF-8.
std::string japanese(size_t bytes) {
  const char* kana[] = {"あ", "い", "う", "え", "お"};
  std::string s;
  for (size_t i = 0; s.size() + 3 <= bytes; ++i) s += kana[i % 5];
  return s;
}

bool valid_utf8(const std::string& s) {
  std::vector<uint16_t> u(s.size() + 1);
  vxk_utf8_to_utf16(s.c_str(), u.data(), u.size());
  for (uint16_t c : u)
    if (c == 0xFFFD) return false;
  return true;
}

// A decoder instance answering a fixed title and artist of a chosen type.
struct Answer {
  const void* title = nullptr;
  const void* artist = nullptr;
  uint32_t type = TEXT_ANSI;
} g_answer;

int32_t fake_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  auto* ref = reinterpret_cast<TextRef*>(a2);
  const void* text = msg == PM_GET_TITLE ? g_answer.title : msg == PM_GET_ARTIST ? g_answer.artist : nullptr;
  if (!text) return 0;
  *ref = TextRef{text, g_answer.type};
  return 1;
}

TEST(Titles, PlayingTitlesKeepWholeCharactersWithin511Bytes) {
  vxk_set_codepage("UTF-8");
  const std::string title = japanese(600), artist = japanese(300);
  std::vector<uint16_t> title16(700), artist16(400);
  vxk_utf8_to_utf16(title.c_str(), title16.data(), title16.size());
  vxk_utf8_to_utf16(artist.c_str(), artist16.data(), artist16.size());
  const struct { const char* what; Answer answer; } cases[] = {
      {"ANSI", {title.c_str(), artist.c_str(), TEXT_ANSI}},
      {"UTF-8", {title.c_str(), artist.c_str(), 19}},
      {"UTF-16", {title16.data(), artist16.data(), 18}},
      {"no artist", {title.c_str(), nullptr, TEXT_ANSI}},
  };
  for (const auto& c : cases) {
    g_answer = c.answer;
    char shown[kPlayingTitleSize], list[kPlayingTitleSize];
    playing_titles(fake_entry, 1, "/music/x.mp3", shown, sizeof shown, list, sizeof list);
    const std::string s = shown, l = list;
    EXPECT_LE(s.size(), 511u) << c.what;
    EXPECT_GE(s.size(), 509u) << c.what << ": cut no more than one character short";
    EXPECT_TRUE(valid_utf8(s)) << c.what;
    EXPECT_EQ(title.compare(0, s.size(), s), 0) << c.what;
    EXPECT_LE(l.size(), 511u) << c.what;
    EXPECT_TRUE(valid_utf8(l)) << c.what;
    const std::string head = c.answer.artist ? artist + " - " : std::string();
    EXPECT_EQ(l.compare(0, head.size(), head), 0) << c.what;
  }
  // No title: both texts are the file name.
  g_answer = Answer{nullptr, artist.c_str(), TEXT_ANSI};
  char shown[kPlayingTitleSize], list[kPlayingTitleSize];
  playing_titles(fake_entry, 1, "/music/曲.mp3", shown, sizeof shown, list, sizeof list);
  EXPECT_STREQ(shown, "曲.mp3");
  EXPECT_STREQ(list, "曲.mp3");
  vxk_set_codepage(nullptr);
}

TEST(Titles, WholeCharsNeverEndsInsideACharacter) {
  vxk_set_codepage("UTF-8");
  const std::string a3 = "aあ";  // 1 + 3 bytes
  const struct { std::string text; size_t max, want; } utf8[] = {
      {a3, 4, 4}, {a3, 3, 1}, {a3, 1, 1}, {a3.substr(0, 3), 10, 1} /* already cut */, {"\xF0\x9F\x8E\xB5x", 4, 4},
      {"\xF0\x9F\x8E\xB5x", 3, 0}};
  for (const auto& c : utf8) EXPECT_EQ(whole_chars(c.text, c.max), c.want) << c.text.size() << "/" << c.max;
  vxk_set_codepage("SHIFT_JIS");
  const std::string sjis = "a\x82\xA0\x82\xA2";  // a, two 2-byte characters
  EXPECT_EQ(whole_chars(sjis, 5), 5u);
  EXPECT_EQ(whole_chars(sjis, 4), 3u);
  EXPECT_EQ(whole_chars(sjis, 2), 1u);
  EXPECT_EQ(whole_chars(sjis.substr(0, 4), 10), 3u);
  vxk_set_codepage(nullptr);
}

TEST(Titles, FileInformationTextIsCutAtItsBuffer) {
  vxk_set_codepage("UTF-8");
  // An input answering ten text lines of 255 bytes each: far past 1024 bytes.
  static const std::string value = japanese(255);
  auto entry = [](uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) -> int32_t {
    if (msg != PM_GET_FILE_INFO) return 0;
    auto* fi = reinterpret_cast<FileInfo*>(a2);
    fi->format_name = TextRef{"Test", TEXT_ANSI};
    fi->line_count = 10;
    for (auto& line : fi->lines) line = InfoLine{reinterpret_cast<uintptr_t>(value.c_str()), 19, 0, 1, "値 = %s", 17, 0};
    return 1;
  };
  std::string text;
  ASSERT_TRUE(file_information_text(entry, 1, 1, &text));
  EXPECT_LE(text.size(), 1023u);
  EXPECT_GE(text.size(), 1021u);
  EXPECT_TRUE(valid_utf8(text));
  EXPECT_EQ(text.rfind("Format = Test\r\n", 0), 0u);
  auto silent = [](uintptr_t, uint32_t, uintptr_t, uintptr_t) -> int32_t { return 0; };
  EXPECT_FALSE(file_information_text(silent, 1, 1, &text));
  EXPECT_TRUE(text.empty());
  vxk_set_codepage(nullptr);
}

// Item titles from the MPEG input's tags: none without tags (the list keeps
// the file name), and a long Japanese "artist - title" cut to 259 bytes.
TEST(Titles, TitleFromTagsOfTheMpegInput) {
  if (!vxtest::have_tool("lame")) GTEST_SKIP() << "lame makes the fixtures";
  vxk_set_codepage("UTF-8");
  const std::string folder = vxtest::program_folder_with({"inp_mpeg.vxi"});
  vx::LoadOptions load(vx::engine_plugin_services());
  vx::plugins_load(load);
  const std::string wav = vxtest::write_sine_wave(folder + "s.wav", vxtest::WaveSpec{44100, 16, 1, false, false, 0}, 0.2);
  const std::string plain = vxtest::lame_encode(wav, folder + "plain.mp3", {"--silent"});
  const std::string artist = japanese(150), title = japanese(300);
  const std::string tagged = vxtest::lame_encode(
      wav, folder + "tagged.mp3", {"--silent", "--id3v2-only", "--id3v2-utf16", "--ta", artist, "--tt", title});
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(tagged.empty());

  char out[kItemTitleSize] = "x";
  EXPECT_FALSE(title_from_tags(plain.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(title_from_tags((folder + "none.xyz").c_str(), out, sizeof out)) << "no plug-in for the file";

  ASSERT_TRUE(title_from_tags(tagged.c_str(), out, sizeof out));
  const std::string got = out;
  EXPECT_LE(got.size(), 259u);
  EXPECT_GE(got.size(), 257u);
  EXPECT_TRUE(valid_utf8(got));
  EXPECT_EQ(got.compare(0, artist.size() + 3, artist + " - "), 0);
  vx::plugins_unload(nullptr);
  vxk_set_codepage(nullptr);
  vxk_set_program_folder(nullptr);
}

}  // namespace
