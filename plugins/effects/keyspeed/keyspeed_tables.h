// The key/speed changer's tables: modes, speeds and qualities, in the order
// its panel lists them.  Texts are [Japanese, English].
#pragma once
#include <cstdint>

namespace vxfx::ksch {

enum Mode : int32_t { kDisable = 0, kAllManual = 1, kSpeedAdjust = 2, kKeyShiftOnly = 3, kSpeedOnly = 4 };
constexpr int32_t kModeCount = 5;

struct ModeRow {
  const char* text[2];
  bool pitch_stage, speed_stage;
  bool semitone_edit, quality_combo, speed_edit;  // panel controls enabled
};
// Mode table.
constexpr ModeRow kModes[kModeCount] = {
    {{"無効", "Disable"}, false, false, false, false, false},
    {{"手動設定", "All Manual"}, true, true, true, true, true},
    {{"速度＋自動調整", "Speed + Adjust"}, true, true, false, true, true},
    {{"キーシフトのみ", "Key Shift Only"}, true, false, true, true, false},
    {{"速度変更のみ", "Speed Only"}, false, true, false, false, true},
};

struct SpeedRow {
  const char* text;
  int32_t per_mille;
};
// Speed table: the upper half is 1 + k/8, the lower half its reciprocal
// 8/(8+k), both to three decimals.
constexpr int32_t kSpeedCount = 17;
constexpr int32_t kSpeedDefault = 8;
constexpr SpeedRow kSpeeds[kSpeedCount] = {
    {"0.500", 500},  {"0.533", 533},  {"0.571", 571},  {"0.615", 615},  {"0.667", 667},  {"0.727", 727},
    {"0.800", 800},  {"0.889", 889},  {"1.000", 1000}, {"1.125", 1125}, {"1.250", 1250}, {"1.375", 1375},
    {"1.500", 1500}, {"1.625", 1625}, {"1.750", 1750}, {"1.875", 1875}, {"2.000", 2000},
};

struct QualityRow {
  const char* text;
  int32_t frame_size, overlap;  // N and O of the pitch shifters
};
// Quality table.
constexpr int32_t kQualityCount = 5;
constexpr int32_t kQualityDefault = 1;
constexpr QualityRow kQualities[kQualityCount] = {
    {"1024*4", 1024, 4}, {"2048*4", 2048, 4}, {"2048*8", 2048, 8}, {"4096*8", 4096, 8}, {"4096*16", 4096, 16},
};

}  // namespace vxfx::ksch
