#include "plugin/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/vxkernel.h"

namespace vx::settings {
namespace {

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}
void put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }

// Largest file read at start-up; far more than every plug-in's blob together.
constexpr size_t kMaxFileBytes = 16u << 20;

}  // namespace

std::string default_path() { return std::string(vxk_data_folder()) + kFileName; }

void Store::read(const std::string& path) {
  buffer.clear();
  size_t size = 0;
  void* data = vxk_file_read_all(path.empty() ? default_path().c_str() : path.c_str(), kMaxFileBytes, &size);
  if (data) {
    buffer.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
  }
  std::vector<uint8_t> rec(kPlayerFixedSize + kFolderMax);
  PlayerSettings loaded;
  if (find(kPlayerId, rec.data(), rec.size()) &&
      decode_player(rec.data(), get32(rec.data() + 4), &loaded)) {
    player = loaded;
  }
  if (player.language >= 2) player.language = 0;
  std::vector<uint8_t> rec2(VX_SETTINGS_MAX);
  PlayerSettings2 loaded2;
  if (find(kPlayer2Id, rec2.data(), rec2.size()) &&
      decode_player2(rec2.data(), get32(rec2.data() + 4), &loaded2)) {
    player2 = loaded2;
  }
}

int Store::find(uint32_t id, void* dest, size_t capacity) const {
  size_t off = 0;
  const size_t end = buffer.size();
  while (end - off >= 8) {
    const uint8_t* rec = buffer.data() + off;
    uint32_t size = get32(rec + 4);
    // A damaged size ends the walk: below the header, past the end, or
    // larger than the caller's record.
    if (size < 8 || size > end - off) return 0;
    if (get32(rec) == id) {
      if (size > capacity || !dest) return 0;
      std::memcpy(dest, rec, size);
      return 1;
    }
    off += size;
  }
  return 0;
}

std::vector<uint8_t> Store::encode_player(const PlayerSettings& p) {
  const uint32_t folder_len = static_cast<uint32_t>(std::min<size_t>(p.folder.size(), kFolderMax - 1));
  std::vector<uint8_t> r(kPlayerFixedSize + folder_len, 0);
  put32(&r[0x00], kPlayerId);
  put32(&r[0x04], static_cast<uint32_t>(r.size()));
  put32(&r[0x08], p.options);
  put16(&r[0x0C], static_cast<uint16_t>(std::max<int16_t>(p.x, 0)));
  put16(&r[0x0E], static_cast<uint16_t>(std::max<int16_t>(p.y, 0)));
  put32(&r[0x10], (p.language & 0xF) | ((p.effect_count & 0xF) << 16) | ((p.effect_selected & 0xF) << 20));
  std::memcpy(&r[0x18], p.font, sizeof p.font);
  r[0x18 + sizeof p.font - 1] = 0;
  put32(&r[0x38], p.output_id);
  put32(&r[0x40], p.repeat);
  put32(&r[0x50], p.playing_list);
  put32(&r[0x54], p.cursor);
  put32(&r[0x58], folder_len);
  std::memcpy(&r[0x5C], p.folder.data(), folder_len);
  return r;
}

bool Store::decode_player(const uint8_t* r, size_t size, PlayerSettings* out) {
  if (!r || size < kPlayerFixedSize) return false;
  PlayerSettings p;
  p.options = get32(r + 0x08);
  p.x = static_cast<int16_t>(r[0x0C] | (r[0x0D] << 8));
  p.y = static_cast<int16_t>(r[0x0E] | (r[0x0F] << 8));
  uint32_t packed = get32(r + 0x10);
  p.language = packed & 0xF;
  p.effect_count = (packed >> 16) & 0xF;
  p.effect_selected = (packed >> 20) & 0xF;
  std::memcpy(p.font, r + 0x18, sizeof p.font);
  p.font[sizeof p.font - 1] = '\0';
  p.output_id = get32(r + 0x38);
  p.repeat = get32(r + 0x40);
  p.playing_list = get32(r + 0x50);
  p.cursor = get32(r + 0x54);
  // The folder length is trusted only as far as the record reaches.
  size_t len = std::min<size_t>({get32(r + 0x58), size - kPlayerFixedSize, kFolderMax - 1});
  p.folder.assign(reinterpret_cast<const char*>(r + 0x5C), len);
  p.folder.resize(std::strlen(p.folder.c_str()));
  *out = p;
  return true;
}

std::vector<uint8_t> Store::encode_player2(const PlayerSettings2& p) {
  std::vector<uint8_t> r(kPlayer2Size, 0);
  put32(&r[0x00], kPlayer2Id);
  put32(&r[0x04], kPlayer2Size);
  put32(&r[0x08], kPlayer2Version);
  put32(&r[0x0C], std::min(p.window_scale, kWindowScaleMax));
  return r;
}

bool Store::decode_player2(const uint8_t* r, size_t size, PlayerSettings2* out) {
  if (!r || size < kPlayer2Size || get32(r + 0x08) < kPlayer2Version) return false;
  PlayerSettings2 p;
  p.window_scale = get32(r + 0x0C);
  if (p.window_scale > kWindowScaleMax) return false;
  *out = p;
  return true;
}

bool Store::write(const std::vector<std::vector<uint8_t>>& plugin_blobs, const std::string& path) const {
  // Written beside the old file and renamed over it: a failed write keeps the
  // previous settings instead of losing them all.
  vxk_replace* r = vxk_replace_begin(path.empty() ? default_path().c_str() : path.c_str());
  if (!r) return false;
  bool ok = true;
  for (const auto& blob : plugin_blobs) {
    // A blob whose size word disagrees with its bytes would break the record
    // walk of every later read: leave it out.
    if (blob.size() < 8) continue;
    uint32_t size = get32(blob.data() + 4);
    if (size < 8 || size > blob.size() || size > VX_SETTINGS_MAX) continue;
    ok = ok && vxk_replace_write(r, blob.data(), size);
  }
  std::vector<uint8_t> own = encode_player(player);
  ok = ok && vxk_replace_write(r, own.data(), own.size());
  std::vector<uint8_t> own2 = encode_player2(player2);
  ok = ok && vxk_replace_write(r, own2.data(), own2.size());
  if (!ok) {
    vxk_replace_abort(r);
    return false;
  }
  return vxk_replace_commit(r) == 1;
}

}  // namespace vx::settings
