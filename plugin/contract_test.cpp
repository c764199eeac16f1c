// The contract's records as the modules see them: sizes, the order of fields
// where pointers widen, and the fixed-width parts that keep their offsets.
#include <gtest/gtest.h>

#include <cstddef>

#include "plugin/vx_plugin.h"

TEST(Contract, FixedWidthRecordsKeepTheirOffsets) {
  EXPECT_EQ(sizeof(AudioFormat), 80u);
  EXPECT_EQ(offsetof(AudioFormat, bits), 4u);
  EXPECT_EQ(offsetof(AudioFormat, channels), 6u);
  EXPECT_EQ(offsetof(AudioFormat, max_decode_bytes), 0x10u);
  EXPECT_EQ(sizeof(TagRequest), 2084u);
  EXPECT_EQ(offsetof(TagText, type), 0x200u);
  EXPECT_EQ(sizeof(PluginInfo), 12u);
  EXPECT_EQ(offsetof(SettingsBlob, payload), 8u);
  EXPECT_EQ(offsetof(OpenRequest, stream_type) + 8, offsetof(OpenRequest, stream_index));
}

TEST(Contract, PointerRecordsWidenInOrder) {
  constexpr size_t w = sizeof(void*);
  EXPECT_EQ(sizeof(FunctionTable), 27 * w);
  EXPECT_EQ(offsetof(FunctionTable, stream.st_probe), 26 * w);
  EXPECT_EQ(offsetof(HostServices, file_stream), w == 4 ? 4u : 8u);
  EXPECT_LT(offsetof(SettingsPane, title), offsetof(SettingsPane, width));
  EXPECT_LT(offsetof(InfoLine, is_text), offsetof(InfoLine, label));
}

TEST(Contract, IdsAndVersionWords) {
  EXPECT_EQ(VX_ID('m', 'p', 'a', '0'), 0x3061706Du);
  EXPECT_EQ(VX_VERSION_INPUT >> 24, VX_VERSION_MAGIC);
  EXPECT_EQ(VX_VERSION_INPUT & 0xF, 2u);
  EXPECT_EQ((VX_VERSION_NO_INPUT >> 4) & 0xF, 1u);
  EXPECT_EQ(VX_TEXT_KIND(0x13u), 3u);
}
