#include "engine/start_errors.h"

namespace vx {
namespace {

// Text pairs, Japanese first.
struct Pair {
  const char* ja;
  const char* en;
};

constexpr Pair kCannotOpenFile = {"指定ファイルを開けませんでした。", "Can not open select file."};
constexpr Pair kCannotOpenOutputFile = {"出力ファイルを開けませんでした。", "Can not open output file."};
constexpr Pair kOutputRefusesData = {"出力プラグインが受けられないデータです。",
                                     "Output Plugin Cannot Receive Data."};
constexpr Pair kNoDecoder = {"要求されたデコーダプラグインがありません。",
                             "Request decoder plugin is not found."};
constexpr Pair kUnknown = {"原因不明のエラーです。", "error is unknown."};
constexpr Pair kSettingCaption = {"設定", "Setting"};

const char* pick(const Pair& p, int language) { return language ? p.en : p.ja; }

}  // namespace

StartErrorText start_error_text(int code, bool file_output, int language, const char* path) {
  const char* file_caption = path ? path : "";
  switch (code) {
    case 1:
    case 2:
    case 3:
      return {pick(kCannotOpenFile, language), file_caption};
    case 4:
      return {pick(file_output ? kCannotOpenOutputFile : kOutputRefusesData, language),
              pick(kSettingCaption, language)};
    case 5:
      return {pick(kNoDecoder, language), file_caption};
    default:
      return {pick(kUnknown, language), file_caption};
  }
}

}  // namespace vx
