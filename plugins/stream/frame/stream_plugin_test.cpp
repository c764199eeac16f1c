#include "plugins/stream/frame/stream_plugin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::stream {
namespace {

int32_t test_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t test_probe(OpenRequest* r) {
  auto st = probe_open(r);
  if (!st) return 0;
  st->rate = 22050;
  st->bits = 8;
  st->channels = 1;
  if (!st->finish({}, Framing::plain)) return 0;
  probe_fill(r, PluginIdentity{VX_ID('t', 'e', 's', 't'), 0x220, "tst:ts", "Test Stream", test_entry, test_probe},
             std::move(st), "L_PCM", 1);
  return 1;
}
const PluginIdentity kWho{VX_ID('t', 'e', 's', 't'), 0x220, "tst:ts", "Test Stream", test_entry, test_probe};
int32_t test_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  return plugin_message(kWho, a0, msg, a2, a3);
}
uintptr_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(StreamPlugin, Messages) {
  PluginInfo info{};
  ASSERT_NE(test_entry(0, PM_QUERY_INFO, P(&info), 0), 0);
  EXPECT_EQ(info.version, 0x28001111u);
  EXPECT_EQ(info.id, VX_ID('t', 'e', 's', 't'));
  EXPECT_EQ(info.kinds, 0x220u);

  FunctionTable table{};
  EXPECT_EQ(test_entry(0, PM_INIT, P(&table), 0), 32);
  EXPECT_EQ(table.stream.st_entry, &test_entry);
  EXPECT_EQ(table.stream.st_probe, &test_probe);
  EXPECT_EQ(table.input.in_open, nullptr);

  TextRef t{};
  ASSERT_EQ(test_entry(0, PM_GET_EXTENSIONS, P(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "tst:ts");
  EXPECT_EQ(t.type, uint32_t{TEXT_ANSI});
  ASSERT_EQ(test_entry(0, PM_GET_NAME, P(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Test Stream");
  EXPECT_EQ(test_entry(0, PM_SET_LANGUAGE, 1, 0), 1);
  EXPECT_EQ(language(), 1);
  EXPECT_EQ(test_entry(0, PM_EXIT, 0, 0), 1);
  for (uint32_t msg : {0u, uint32_t{PM_GET_FORMAT}, uint32_t{PM_GET_SUBTRACKS}, 0xFFFFu})
    EXPECT_EQ(test_entry(0, msg, 0, 0), 0) << msg;
}

TEST(StreamPlugin, TableSlotsAndNullHandles) {
  const StreamTable t = stream_table(kWho);
  void* h = nullptr;
  EXPECT_EQ(t.st_open(&h, nullptr), 1);   // pass-through: the handle word is not looked at
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(t.st_open(nullptr, nullptr), 0);
  uint8_t b[4];
  StreamQuery q{};
  EXPECT_EQ(t.st_seek(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(t.st_read(nullptr, b, 4), 0u);
  EXPECT_EQ(t.st_query(nullptr, SQ_LENGTH, &q), 0);
  t.st_close(nullptr);
}

TEST(StreamPlugin, ProbeFillsRequestAndRefusesUtf16Paths) {
  OpenRequest r{};
  r.path = TextRef{"/proc/self/exe", TEXT_ANSI};
  ASSERT_EQ(test_probe(&r), 1);
  EXPECT_EQ(r.source, uint32_t{SOURCE_STREAM});
  EXPECT_STREQ(r.stream_type, "L_PCM");
  EXPECT_EQ(r.stream_index, 0);
  EXPECT_EQ(r.stream_count, 1);
  EXPECT_EQ(r.rate, 22050u);
  EXPECT_EQ(r.bits, 8);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.channel_mask, 3);
  EXPECT_EQ(r.sample_format, 1);
  ASSERT_NE(r.handle, nullptr);
  EXPECT_EQ(r.table.st_close, stream_table(kWho).st_close);
  r.table.st_close(r.handle);

  OpenRequest wide{};
  const char16_t path[] = u"/proc/self/exe";
  wide.path = TextRef{path, TEXT_UTF16};
  EXPECT_EQ(test_probe(&wide), 0);
  OpenRequest missing{};
  missing.path = TextRef{"/nonexistent/file.tst", TEXT_ANSI};
  EXPECT_EQ(test_probe(&missing), 0);
  EXPECT_EQ(missing.handle, nullptr);
}

}  // namespace
}  // namespace vx::stream
