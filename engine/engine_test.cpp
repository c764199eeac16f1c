// The playback engine driven by a test decoder, a test container, a test
// effect and a simulated output, all built into this test as plug-in entries.
#include "engine/engine.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/vxkernel.h"

namespace {

using namespace std::chrono_literals;

// ---- test decoder: 16-bit stereo whose frame i holds i (low word left, high right) ----

struct DecoderConfig {
  uint32_t rate = 44100;
  uint64_t total_frames = 10000;
  uint32_t chunk_frames = 4096;
  bool end_with_data = true;      // the last data comes with the end flag
  uint32_t decode_sleep_ms = 0;
  bool known_length = true;
  bool vbr = false;               // bitrate 64 kbit/s per 1000 frames decoded, cycling
  // The format as announced (the PCM delivered stays 16-bit stereo).
  uint16_t bits = 16, channels = 2;
  uint32_t max_decode_bytes = 0;  // 0: chunk_frames x 4
  int interrupt_at_decode = 0;    // nonzero: that in_decode call (from 1) sets `interrupt`
};

struct DecoderState {
  DecoderConfig config;
  std::atomic<uint64_t> position{0};
  std::atomic<int> decode_calls{0};
  std::atomic<int> close_calls{0};
  std::atomic<int> null_close_calls{0};
  std::atomic<int64_t> last_seek{-1};
  std::atomic<int> open_instances{0};
};
DecoderState dec;
int decoder_instance_token;
// What a signal handler would set during a conversion on the caller.
std::atomic<int> interrupt{0};

int32_t decoder_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  if (msg == PM_GET_FORMAT && a0) {
    auto* f = reinterpret_cast<AudioFormat*>(a2);
    f->rate = dec.config.rate;
    f->bits = dec.config.bits;
    f->channels = dec.config.channels;
    f->bitrate = dec.config.rate * 32;
    f->duration = static_cast<uint32_t>(dec.config.total_frames / dec.config.rate);
    f->max_decode_bytes = dec.config.max_decode_bytes ? dec.config.max_decode_bytes : dec.config.chunk_frames * 4;
    f->vbr = dec.config.vbr ? 1 : 0;
    if (dec.config.known_length) {
      f->frames_low = static_cast<uint32_t>(dec.config.total_frames);
      f->frames_high = static_cast<uint32_t>(dec.config.total_frames >> 32);
    }
    return 1;
  }
  if (msg == PM_GET_TAGS && a0) {
    auto* tags = reinterpret_cast<TagRequest*>(a3);
    std::strcpy(tags->title.text, "tagged");
    tags->title.type = TEXT_ANSI;
    return tags->mask == 0xFF;
  }
  if (msg == PM_GET_TITLE && a0) {
    auto* t = reinterpret_cast<TextRef*>(a2);
    t->text = "test title";
    t->type = TEXT_ANSI;
    return 1;
  }
  return 0;
}

int32_t decoder_open(void** out, OpenRequest* request) {
  const char* path = static_cast<const char*>(request->path.text);
  if (std::strstr(path, "fail")) return 0;
  if (request->source == SOURCE_STREAM && request->handle) request->table.st_close(request->handle);
  dec.position = 0;
  dec.open_instances++;
  *out = &decoder_instance_token;
  return 1;
}

void decoder_close(void* instance) {
  if (!instance) {
    dec.null_close_calls++;
    return;
  }
  dec.close_calls++;
  dec.open_instances--;
}

uint64_t decoder_seek(void*, uint32_t low, uint32_t high) {
  const uint64_t target = static_cast<uint64_t>(high) << 32 | low;
  dec.last_seek = static_cast<int64_t>(target);
  dec.position = std::min(target, dec.config.total_frames);
  return dec.position;
}

int32_t decoder_decode(void*, void* pcm, uint32_t result[2]) {
  if (++dec.decode_calls == dec.config.interrupt_at_decode) interrupt = 2;
  if (dec.config.decode_sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(dec.config.decode_sleep_ms));
  const uint64_t pos = dec.position;
  const uint64_t frames = std::min<uint64_t>(dec.config.chunk_frames, dec.config.total_frames - pos);
  auto* out = static_cast<uint16_t*>(pcm);
  for (uint64_t i = 0; i < frames; ++i) {
    const uint32_t v = static_cast<uint32_t>(pos + i);
    out[2 * i] = static_cast<uint16_t>(v);
    out[2 * i + 1] = static_cast<uint16_t>(v >> 16);
  }
  dec.position = pos + frames;
  result[0] = static_cast<uint32_t>(frames * 4);
  result[1] = dec.config.vbr ? static_cast<uint32_t>(64000 * (1 + (pos / 1000) % 3)) : dec.config.rate * 32;
  if (dec.config.end_with_data) return dec.position >= dec.config.total_frames;
  return frames == 0;
}

// ---- test container: "*.tsc" files; the name decides what the probe does ----

std::atomic<int> stream_closes{0};
int stream_handle_token;
void stream_close(void* handle) {
  if (handle == &stream_handle_token) stream_closes++;
}
int32_t container_probe(OpenRequest* request) {
  const char* path = static_cast<const char*>(request->path.text);
  if (std::strstr(path, "refuse")) return 0;
  request->source = SOURCE_STREAM;
  request->table.st_close = stream_close;
  request->handle = &stream_handle_token;
  std::strcpy(request->stream_type, std::strstr(path, "nodec") ? "zzz" : "tst");
  return 1;
}
int32_t container_entry(uintptr_t, uint32_t, uintptr_t, uintptr_t) { return 0; }

// ---- simulated output: a ring of four buffers ----

enum class Device { Instant, Manual, Realtime };

struct OutputConfig {
  uint32_t block_bytes = 4000;
  Device device = Device::Instant;
  uint32_t buffer_ms = 5;  // Realtime: how long one buffer plays
  bool fail_open = false;
  bool wants_tags = false;
  int fail_write = 0;  // nonzero: the nth out_write (from 1) and every later one fail
};

struct OutputState {
  OutputConfig config;
  std::mutex m;
  std::vector<uint8_t> data;         // every byte written since the test began
  std::vector<size_t> open_offsets;  // data size at each out_open
  std::vector<int> last_flags;
  uint8_t buffers[4][65536];
  int current = 0;
  std::atomic<int> queued{0};
  std::atomic<int> paused{0};
  std::atomic<uint64_t> played_frames{0};
  std::atomic<int64_t> forced_position{-1};
  std::atomic<int> opens{0}, closes{0}, writes{0};
  std::atomic<int> is_open{0};
  std::atomic<vxk_event*> event{nullptr};
  std::atomic<int> device_run{0};
  std::string tag_title;  // from PM_SET_TAGS
  std::thread::id writer;  // the thread of the last out_write
  std::thread device;
};
OutputState out;

void device_loop() {
  while (out.device_run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(out.config.buffer_ms));
    if (!out.paused && out.queued > 0) {
      out.played_frames += out.config.block_bytes / 4;
      out.queued--;
      if (vxk_event* e = out.event.load()) vxk_event_set(e);
    }
  }
}

int32_t output_entry(uintptr_t, uint32_t msg, uintptr_t, uintptr_t a3) {
  if (msg == PM_WANTS_TAGS) return out.config.wants_tags;
  if (msg == PM_SET_TAGS) {
    out.tag_title = reinterpret_cast<const TagRequest*>(a3)->title.text;
    return 1;
  }
  return 0;
}
int32_t output_open(const AudioFormat*, const TextRef*, uint32_t* block) {
  if (out.config.fail_open) return 0;
  {
    std::lock_guard<std::mutex> l(out.m);
    out.open_offsets.push_back(out.data.size());
  }
  out.current = 0;
  out.queued = 0;
  out.paused = 0;
  out.played_frames = 0;
  out.opens++;
  out.is_open = 1;
  *block = out.config.block_bytes;
  if (out.config.device == Device::Realtime) {
    out.device_run = 1;
    out.device = std::thread(device_loop);
  }
  return 1;
}
int32_t output_set_event(void** event, uint32_t caps[2]) {
  out.event = static_cast<vxk_event*>(*event);
  caps[0] = out.config.device == Device::Realtime ? 1 : 0;
  caps[1] = 0;
  return 1;
}
void output_close() {
  out.device_run = 0;
  if (out.device.joinable()) out.device.join();
  out.event = nullptr;
  if (out.is_open.exchange(0)) out.closes++;
}
void output_pause(int32_t on) { out.paused = on; }
std::atomic<int> polls{0};
int32_t output_poll(void** buffer) {
  polls++;
  *buffer = out.buffers[out.current];
  if (out.queued >= 4) return POLL_NONE;
  return out.queued ? POLL_FREE : POLL_FREE_IDLE;
}
int32_t output_write(uint32_t bytes, int32_t last) {
  if (out.config.fail_write && ++out.writes >= out.config.fail_write) return 0;
  {
    std::lock_guard<std::mutex> l(out.m);
    out.data.insert(out.data.end(), out.buffers[out.current], out.buffers[out.current] + bytes);
    out.last_flags.push_back(last);
    out.writer = std::this_thread::get_id();
  }
  out.current = (out.current + 1) % 4;
  if (out.config.device == Device::Instant)
    out.played_frames += bytes / 4;
  else
    out.queued++;
  return 1;
}
std::atomic<int> position_reads{0};
uint64_t output_position() {
  position_reads++;
  const int64_t forced = out.forced_position;
  return forced >= 0 ? static_cast<uint64_t>(forced) : out.played_frames.load();
}

// ---- test effect: drops every second block ----

std::atomic<int> effect_blocks{0};
std::atomic<int> effect_resets{0};
int32_t effect_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  if (msg == PM_GET_SHORT_NAME) {
    auto* t = reinterpret_cast<TextRef*>(a2);
    t->text = "Dropper";
    t->type = TEXT_ANSI;
    return 1;
  }
  return 0;
}
int32_t effect_process(void*, uint32_t* frames, int32_t, const AudioFormat*) {
  if (effect_blocks++ % 2 == 1) {
    *frames = 0;
    return 1;
  }
  return 0;
}
void effect_reset() {
  effect_resets++;
  effect_blocks = 0;
}

// ---- the catalog ----

enum { R_DECODER, R_OUTPUT, R_CONTAINER, R_EFFECT, R_COUNT };

class TestCatalog final : public vx::PluginCatalog {
 public:
  TestCatalog() {
    records[R_DECODER].entry = decoder_entry;
    records[R_DECODER].input = {decoder_entry, decoder_open, decoder_close, decoder_seek, decoder_decode};
    records[R_OUTPUT].entry = output_entry;
    records[R_OUTPUT].output = {output_entry, output_open, output_set_event, output_close,
                                output_pause, output_poll, output_write, output_position};
    records[R_CONTAINER].entry = container_entry;
    records[R_CONTAINER].stream.st_probe = container_probe;
    records[R_EFFECT].entry = effect_entry;
    records[R_EFFECT].dsp = {effect_entry, effect_process, effect_reset, nullptr, nullptr, nullptr};
  }
  int find_plugin_for(const char* name, uint32_t* flags) override {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return -1;
    *flags = PK_INPUT;
    if (!std::strcmp(dot, ".tdc") || !std::strcmp(dot, ".tst")) return R_DECODER;
    if (!std::strcmp(dot, ".tsc")) {
      *flags = PK_STREAM;
      return R_CONTAINER;
    }
    return -1;
  }
  const vx::PluginRecord* record(int index) override {
    return index >= 0 && index < R_COUNT ? &records[index] : nullptr;
  }
  int current_output() override { return R_OUTPUT; }
  int effect_record(int position) override { return position == 0 ? R_EFFECT : -1; }
  void set_current_input(int index) override { current_input = index; }

  vx::PluginRecord records[R_COUNT];
  int current_input = -1;
};

// ---- a display that records what it was told ----

class RecordingDisplay final : public vx::DisplaySink {
 public:
  void set_current_time(uint32_t seconds) override {
    std::lock_guard<std::mutex> l(m);
    times.push_back(seconds);
  }
  void set_number(uint32_t kbps) override {
    std::lock_guard<std::mutex> l(m);
    numbers.push_back(kbps);
  }
  void set_knob(int32_t position) override {
    std::lock_guard<std::mutex> l(m);
    knobs.push_back(position);
  }
  void push_scope_frame(const uint8_t* points, uint64_t stamp) override {
    std::lock_guard<std::mutex> l(m);
    if (!points) {
      scope_resets++;
      knob_at_reset = knobs.size();
      return;
    }
    scope_stamps.push_back(stamp);
    scope_points.emplace_back(points, points + vx::kScopePoints);
  }
  void update(uint64_t position_frames) override { last_mark.store(position_frames); }
  void set_effect_pane(const char* name, vx_wndproc) override {
    std::lock_guard<std::mutex> l(m);
    pane_name = name;
  }
  uint32_t last_time() {
    std::lock_guard<std::mutex> l(m);
    return times.empty() ? 0xFFFFFFFFu : times.back();
  }
  std::mutex m;
  std::vector<uint32_t> times;
  std::vector<int32_t> knobs;
  std::vector<uint32_t> numbers;
  std::vector<uint64_t> scope_stamps;
  std::vector<std::vector<uint8_t>> scope_points;
  size_t knob_at_reset = 0;
  int scope_resets = 0;
  std::atomic<uint64_t> last_mark{0};  // tick mark of the last display update
  std::string pane_name;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dec.config = DecoderConfig{};
    dec.decode_calls = dec.close_calls = dec.null_close_calls = dec.open_instances = 0;
    dec.last_seek = -1;
    out.config = OutputConfig{};
    out.data.clear();
    out.open_offsets.clear();
    out.last_flags.clear();
    out.forced_position = -1;
    out.opens = out.closes = out.writes = 0;
    out.tag_title.clear();
    stream_closes = 0;
    effect_blocks = effect_resets = 0;
    interrupt = 0;
    ASSERT_TRUE(on_caller_ ? vx::engine_startup_on_caller(&catalog, &display)
                           : vx::engine_startup(&catalog, &display));
  }
  void TearDown() override { vx::engine_shutdown(); }

  // Waits until the track has ended; false on time-out.
  bool wait_end(std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (vx::engine_query(vx::QUERY_PLAYING, nullptr)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  template <class F>
  static bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!f()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The frame numbers carried by the written bytes from `offset` on.
  static std::vector<uint32_t> written_frames(size_t offset = 0) {
    std::lock_guard<std::mutex> l(out.m);
    std::vector<uint32_t> frames;
    for (size_t i = offset; i + 4 <= out.data.size(); i += 4) {
      const uint8_t* p = &out.data[i];
      frames.push_back(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
    }
    return frames;
  }

  TestCatalog catalog;
  RecordingDisplay display;
  bool on_caller_ = false;
};

// The engine without a playback thread, as a conversion runs it.
class EngineOnCallerTest : public EngineTest {
 protected:
  EngineOnCallerTest() { on_caller_ = true; }
};

TEST_F(EngineTest, EndTogetherWithDataPlaysEverythingAndEndsOnIdleOutput) {
  for (bool end_with_data : {true, false}) {
    SCOPED_TRACE(end_with_data);
    dec.config.end_with_data = end_with_data;
    const size_t before = written_frames().size();
    {
      std::lock_guard<std::mutex> l(out.m);
      out.last_flags.clear();
    }
    ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
    EXPECT_EQ(vx::engine_last_error(), vx::START_OK);
    ASSERT_TRUE(wait_end());
    const std::vector<uint32_t> frames = written_frames(before * 4);
    ASSERT_EQ(frames.size(), 10000u);
    for (uint32_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], i);
    std::lock_guard<std::mutex> l(out.m);
    // 40000 bytes in blocks of 4000: ten full writes.  With the end flag on the
    // data the last one carries it; an empty final decode leaves nothing to flag.
    ASSERT_FALSE(out.last_flags.empty());
    EXPECT_EQ(out.last_flags.back(), end_with_data ? 1 : 0);
    EXPECT_EQ(out.last_flags.front(), 0);
  }
  EXPECT_EQ(dec.close_calls, 2);  // the thread closed the decoder at each end
  EXPECT_EQ(dec.open_instances, 0);
  EXPECT_EQ(out.closes, 2);
}

TEST_F(EngineTest, PartialLastBufferIsWritten) {
  dec.config.total_frames = 10123;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(written_frames().size(), 10123u);
  std::lock_guard<std::mutex> l(out.m);
  EXPECT_EQ(out.last_flags.back(), 1);
}

// Decoders write straight into the output block while it has room for a whole
// call, else through the PCM buffer; either way every frame goes out once, in
// order, the last write flagged.
TEST_F(EngineTest, EveryFrameGoesOutOnceWhateverTheDecodeAndBlockSizes) {
  const struct {
    uint32_t chunk_frames, block_bytes;
    uint64_t total;
  } cases[] = {
      {100, 4000, 10123},   // ten calls fill a block straight
      {1000, 4000, 10000},  // one call fills a block exactly
      {700, 4000, 10001},   // calls straddle blocks: both ways by turns
      {4096, 4000, 10123},  // a call larger than a block: through the PCM buffer only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunk_frames) + " frames per call, blocks of " + std::to_string(c.block_bytes));
    dec.config.chunk_frames = c.chunk_frames;
    dec.config.total_frames = c.total;
    out.config.block_bytes = c.block_bytes;
    const size_t before = written_frames().size();
    ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
    ASSERT_TRUE(wait_end());
    const std::vector<uint32_t> frames = written_frames(before * 4);
    ASSERT_EQ(frames.size(), c.total);
    for (uint32_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], i);
    std::lock_guard<std::mutex> l(out.m);
    EXPECT_EQ(out.last_flags.back(), 1);
  }
}

TEST_F(EngineTest, EffectReturningNoFramesWritesNothingForThatBlock) {
  dec.config.total_frames = 4096 * 4;
  vx::engine_select_effect(1);
  EXPECT_EQ(display.pane_name, "Dropper");
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  // Blocks 0 and 2 pass, 1 and 3 are swallowed.
  const std::vector<uint32_t> frames = written_frames();
  ASSERT_EQ(frames.size(), 4096u * 2);
  EXPECT_EQ(frames[0], 0u);
  EXPECT_EQ(frames[4095], 4095u);
  EXPECT_EQ(frames[4096], 2u * 4096);
  EXPECT_EQ(frames.back(), 3u * 4096 - 1);
  EXPECT_EQ(dec.decode_calls, 4);
  vx::engine_select_effect(0);
  EXPECT_GE(effect_resets, 2);  // at the start of the track and when deselected
}

TEST_F(EngineTest, StartErrorCodes) {
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/music/a.xyz", vx::START_NO_PLUGIN},
      {"/music/noextension", vx::START_NO_PLUGIN},
      {"/music/refuse.tsc", vx::START_PROBE_FAILED},
      {"/music/nodec.tsc", vx::START_NO_DECODER},
      {"/music/fail.tdc", vx::START_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vx::engine_start(c.path, nullptr), 0);
    EXPECT_EQ(vx::engine_last_error(), c.code);
  }
  EXPECT_EQ(stream_closes, 1);          // the orphaned elementary stream was closed
  EXPECT_EQ(dec.null_close_calls, 1);   // in_close after the failed in_open

  out.config.fail_open = true;
  EXPECT_EQ(vx::engine_start("/music/a.tdc", nullptr), 0);
  EXPECT_EQ(vx::engine_last_error(), vx::START_OUTPUT_FAILED);
  EXPECT_EQ(dec.open_instances, 0);     // the decoder was closed again
  EXPECT_EQ(vx::engine_query(vx::QUERY_PLAYING, nullptr), 0);
}

// Formats whose frame or block sizes, taken from a damaged header, would
// overflow or bloat the PCM buffer (an AVI once announced 65,529 channels of
// 32 bits, whose quarter-second block wrapped the 32-bit capacity).
TEST_F(EngineTest, FormatsBeyondTheBufferLimitsAreRefusedAtOpen) {
  const struct {
    uint16_t bits, channels;
    uint32_t max_decode;
  } cases[] = {
      {32, 65529, 0},           // 262,116-byte frames
      {58248, 9, 0},            // a width made from a 65,535-byte block align
      {16, 2, 0xFFFFFFF0u},     // a decoder claiming 4 GiB per call
      {12, 2, 0},               // not a sample width the player's buffers carry
      {16, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.channels));
    dec.config.bits = c.bits;
    dec.config.channels = c.channels;
    dec.config.max_decode_bytes = c.max_decode;
    EXPECT_EQ(vx::engine_start("/music/a.tdc", nullptr), 0);
    EXPECT_NE(vx::engine_last_error(), vx::START_OK);
    EXPECT_EQ(dec.open_instances, 0) << "the decoder was closed again";
    EXPECT_EQ(out.is_open, 0);
  }
  dec.config = DecoderConfig{};
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr)) << "a sane format still plays";
  ASSERT_TRUE(wait_end());
}

TEST_F(EngineTest, OutputResultTellsFailedWritesAndTracksWithoutAudio) {
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(vx::engine_output_result(), vx::OUTPUT_OK);

  out.config.fail_write = 2;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(vx::engine_output_result(), vx::OUTPUT_WRITE_FAILED);
  EXPECT_EQ(written_frames().size(), 10000u + 1000u) << "one block of 4000 bytes went out";

  out.config.fail_write = 0;
  dec.config.total_frames = 0;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(vx::engine_output_result(), vx::OUTPUT_NO_AUDIO);
}

TEST_F(EngineTest, WaitIdleReturnsOnceTheTrackIsClosed) {
  // A normal end and a failed write: when the wait says idle, the thread has
  // closed the output and the decoder (a file output is then committed).
  for (int fail_write : {0, 2}) {
    SCOPED_TRACE(fail_write);
    out.config.fail_write = fail_write;
    const int closes = out.closes, decoder_closes = dec.close_calls;
    ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
    ASSERT_TRUE(vx::engine_wait_idle(5000));
    EXPECT_EQ(vx::engine_query(vx::QUERY_PLAYING, nullptr), 0);
    EXPECT_EQ(out.closes, closes + 1);
    EXPECT_EQ(dec.close_calls, decoder_closes + 1);
  }
  out.config.fail_write = 0;
  // A stop ends the wait too.
  dec.config.total_frames = 1u << 30;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  vx::engine_stop();
  EXPECT_TRUE(vx::engine_wait_idle(5000));
  EXPECT_EQ(dec.open_instances, 0);
}

TEST_F(EngineTest, AFileOutputOntoItsInputIsRefused) {
  const std::string dir = ::testing::TempDir() + "engine_same_" + std::to_string(::getpid()) + "/";
  ::mkdir(dir.c_str(), 0700);
  const std::string in = dir + "in.tdc", link = dir + "link.tdc", other = dir + "other.wav";
  vxk_write_file_atomic(in.c_str(), "x", 1);
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(in.c_str(), link.c_str()), 0);
  for (const std::string& target : {in, link}) {
    EXPECT_EQ(vx::engine_start(in.c_str(), target.c_str()), 0) << target;
    EXPECT_EQ(vx::engine_last_error(), vx::START_OUTPUT_FAILED);
    EXPECT_EQ(dec.open_instances, 0);
  }
  EXPECT_EQ(out.opens, 0) << "the output was never opened";
  ASSERT_TRUE(vx::engine_start(in.c_str(), other.c_str())) << "another target is fine";
  ASSERT_TRUE(wait_end());
  ::unlink(link.c_str());
  ::unlink(in.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(EngineTest, StreamPluginHandsOverToDecoder) {
  ASSERT_TRUE(vx::engine_start("/music/good.tsc", nullptr));
  EXPECT_EQ(catalog.current_input, R_DECODER);
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(written_frames().size(), 10000u);
}

TEST_F(EngineTest, SeekToMiddleReachesHalfAndShowsKnob25) {
  dec.config.total_frames = 1000000;
  out.config.device = Device::Manual;  // four buffers fill, then the output stalls
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  EXPECT_EQ(vx::engine_query(vx::QUERY_LENGTH_KNOWN, nullptr), 1);
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  vx::engine_request_seek(25);
  ASSERT_TRUE(eventually([] { return dec.last_seek != -1 && out.opens == 2; }));
  EXPECT_EQ(dec.last_seek, 500000);
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  {
    std::lock_guard<std::mutex> l(display.m);
    ASSERT_EQ(display.scope_resets, 1);
    ASSERT_GT(display.knobs.size(), display.knob_at_reset);
    EXPECT_EQ(display.knobs[display.knob_at_reset], 25);
  }
  size_t reopened;
  {
    std::lock_guard<std::mutex> l(out.m);
    reopened = out.open_offsets.at(1);
  }
  const std::vector<uint32_t> after = written_frames(reopened);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], 500000u);
  vx::engine_stop();
  EXPECT_EQ(dec.open_instances, 0);
}

TEST_F(EngineTest, TimeAfterSeekTo10_5SecondsShows10ThenReaches11) {
  dec.config.total_frames = 21 * 44100;  // position 25 of 50 = 10.5 s
  out.config.device = Device::Manual;
  out.forced_position = 0;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  vx::engine_request_seek(25);
  ASSERT_TRUE(eventually([] { return out.opens == 2; }));
  ASSERT_TRUE(eventually([this] { return display.last_time() == 10; }));
  EXPECT_EQ(dec.last_seek, 463050);
  // 0.45 s later in the new output: still 10.
  out.forced_position = 19845;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(display.last_time(), 10u);
  // Beyond 11 s (allowing the display's one-fifteenth-second tick): 11.
  out.forced_position = 30870;
  EXPECT_TRUE(eventually([this] { return display.last_time() == 11; }));
  vx::engine_stop();
}

// The time display's ticks are a fifteenth of a second (2940 frames at
// 44.1 kHz).  A tick passes only once the position is strictly beyond the next
// mark, and the second shows on the tick after the fifteenth, so 1 s appears
// at 47041 frames, never at 47040.  The knob moves at each fiftieth of the
// track and stays at 50 past the end.
TEST_F(EngineTest, PositionTicksAndKnobAtTheirThresholds) {
  dec.config.total_frames = 44100 * 10;  // a knob step is 8820 frames
  out.config.device = Device::Manual;
  out.forced_position = 0;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  struct Step {
    int64_t position;
    uint64_t mark;     // tick mark after it
    uint32_t seconds;  // time shown
    int32_t knob;
  } steps[] = {
      {2940, 0, 0, 0},         {2941, 2940, 0, 0},      {8819, 5880, 0, 0},   {8820, 5880, 0, 1},
      {44100, 41160, 0, 5},    {44101, 44100, 0, 5},    {47040, 44100, 0, 5}, {47041, 47040, 1, 5},
      {441000, 438060, 9, 50}, {500000, 499800, 11, 50},
  };
  for (const Step& s : steps) {
    out.forced_position = s.position;
    // Two reads after the change: at least one whole position update saw it.
    const int reads = position_reads;
    ASSERT_TRUE(eventually([reads] { return position_reads >= reads + 2; })) << s.position;
    EXPECT_EQ(display.last_mark.load(), s.mark) << s.position;
    EXPECT_EQ(display.last_time(), s.seconds) << s.position;
    std::lock_guard<std::mutex> l(display.m);
    ASSERT_FALSE(display.knobs.empty());
    EXPECT_EQ(display.knobs.back(), s.knob) << s.position;
  }
  vx::engine_stop();
}

// Seek bar positions are limited to 0..50 before they become frames.
TEST_F(EngineTest, SeekBarPositionsAreLimitedToTheTrack) {
  dec.config.total_frames = 44100 * 10;
  out.config.device = Device::Manual;
  out.forced_position = 0;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  const struct { int position; int64_t frame; } cases[] = {{-5, 0}, {1, 8820}, {0, 0}, {60, 441000}};
  for (const auto& c : cases) {
    ASSERT_TRUE(eventually([] { return out.queued == 4; })) << c.position;
    dec.last_seek = -1;
    vx::engine_request_seek(c.position);
    ASSERT_TRUE(eventually([] { return dec.last_seek != -1; })) << c.position;
    EXPECT_EQ(dec.last_seek, c.frame) << c.position;
  }
  vx::engine_stop();
}

// A seek to a time lands on the frame of that millisecond (limited to the
// track), the position reads back in milliseconds from the reached frame plus
// what the output played, and every applied seek is counted.
TEST_F(EngineTest, SeekToATimeLandsOnItsFrameAndPositionFollows) {
  dec.config.total_frames = 44100 * 10;
  out.config.device = Device::Manual;
  out.forced_position = 0;
  EXPECT_FALSE(vx::engine_request_seek_ms(1000)) << "nothing plays";
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  const struct { int64_t ms; int64_t frame; } cases[] = {
      {2500, 110250}, {-40, 0}, {1, 44}, {7777, 342965}};
  for (const auto& c : cases) {
    ASSERT_TRUE(eventually([] { return out.queued == 4; })) << c.ms;
    dec.last_seek = -1;
    const uint64_t seeks = vx::engine_seek_count();
    ASSERT_TRUE(vx::engine_request_seek_ms(c.ms));
    ASSERT_TRUE(eventually([seeks] { return vx::engine_seek_count() == seeks + 1; })) << c.ms;
    EXPECT_EQ(dec.last_seek, c.frame) << c.ms;
  }
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  ASSERT_TRUE(vx::engine_request_seek_ms(2000));
  out.forced_position = 22050;  // half a second played since the seek
  EXPECT_TRUE(eventually([] { return vx::engine_position_ms() == 2500; }));
  dec.last_seek = -1;
  ASSERT_TRUE(vx::engine_request_seek_ms(60000));  // past the end: the last frame, and the track ends
  ASSERT_TRUE(eventually([] { return dec.last_seek != -1; }));
  EXPECT_EQ(dec.last_seek, 441000);
  vx::engine_stop();
  EXPECT_EQ(vx::engine_position_ms(), 0);

  dec.config.total_frames = 0;  // unknown length: no seeking, as with the seek bar
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  EXPECT_FALSE(vx::engine_request_seek_ms(1000));
  vx::engine_stop();
}

// The seek reopens the output, which plays at once unless told otherwise.
TEST_F(EngineTest, ASeekWhilePausedStaysPaused) {
  dec.config.total_frames = 44100 * 10;
  out.config.device = Device::Manual;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  vx::engine_toggle_pause();
  ASSERT_EQ(out.paused, 1);
  ASSERT_TRUE(vx::engine_request_seek_ms(5000));
  ASSERT_TRUE(eventually([] { return out.opens == 2; }));
  EXPECT_TRUE(eventually([] { return out.paused == 1; }));
  EXPECT_TRUE(vx::engine_paused());
  vx::engine_toggle_pause();
  EXPECT_EQ(out.paused, 0);
  vx::engine_stop();
}

TEST_F(EngineTest, PauseStopsDecodingAndResumeContinues) {
  dec.config.total_frames = 44100 * 60;
  dec.config.chunk_frames = 1000;
  out.config.device = Device::Realtime;
  out.config.buffer_ms = 2;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return dec.decode_calls > 20; }));
  vx::engine_toggle_pause();
  EXPECT_TRUE(vx::engine_paused());
  // The paused device plays nothing, so the engine fills the buffers still
  // free and then finds none: from then on nothing may be decoded.
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  const int stalled = dec.decode_calls;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(dec.decode_calls, stalled);
  vx::engine_toggle_pause();
  EXPECT_FALSE(vx::engine_paused());
  EXPECT_TRUE(eventually([stalled] { return dec.decode_calls > stalled + 5; }));
  // A stop while paused returns promptly.
  vx::engine_toggle_pause();
  const auto t0 = std::chrono::steady_clock::now();
  vx::engine_stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // the rest of the minute would never play
  EXPECT_FALSE(vx::engine_paused());
  EXPECT_EQ(dec.open_instances, 0);
  EXPECT_EQ(out.is_open, 0);
}

// An output that never signals (caps[0] = 0) and has no room is polled every
// 5 ms, not in a busy loop: 20 polls take at least 19 waits.
TEST_F(EngineTest, AFullOutputThatNeverSignalsIsPolledAtItsPace) {
  dec.config.total_frames = 1000000;
  out.config.device = Device::Manual;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return out.queued == 4; }));
  const int first = polls;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([first] { return polls - first >= 20; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 19 * 5ms);
  vx::engine_stop();
}

TEST_F(EngineTest, StopDuringSlowDecodeReturnsAndCloses) {
  dec.config.total_frames = 44100 * 60;
  dec.config.decode_sleep_ms = 20;
  dec.config.chunk_frames = 100;  // many decodes per output buffer
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return dec.decode_calls > 3; }));
  const auto t0 = std::chrono::steady_clock::now();
  vx::engine_stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // one decode is 20 ms; the track is 10 minutes of them
  EXPECT_EQ(vx::engine_query(vx::QUERY_PLAYING, nullptr), 0);
  EXPECT_EQ(dec.open_instances, 0);
  EXPECT_EQ(dec.close_calls, 1);
  EXPECT_EQ(out.is_open, 0);
  // The thread is ready for the next track.
  dec.config = DecoderConfig{};
  ASSERT_TRUE(vx::engine_start("/music/b.tdc", nullptr));
  EXPECT_TRUE(wait_end());
}

TEST_F(EngineTest, StopRightAfterStartAndRestartRepeatedly) {
  dec.config.total_frames = 44100 * 10;
  out.config.device = Device::Realtime;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
    vx::engine_stop();
    ASSERT_EQ(dec.open_instances, 0);
  }
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  EXPECT_TRUE(eventually([] { return dec.decode_calls > 0; }));
  TextRef title{};
  EXPECT_EQ(vx::engine_query(vx::QUERY_TITLE, &title), 1);
  EXPECT_STREQ(static_cast<const char*>(title.text), "test title");
  vx::engine_stop();
  EXPECT_EQ(vx::engine_query(vx::QUERY_TITLE, &title), 0);
}

TEST_F(EngineTest, ScopeFramesEvery1024FramesAcrossBlocks) {
  dec.config.total_frames = 10000;
  dec.config.chunk_frames = 700;  // frames straddle decode blocks
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(wait_end());
  std::lock_guard<std::mutex> l(display.m);
  // A frame needs 31 x 32 + 1 frames: stamps 0, 1024, ... up to 8192.
  ASSERT_EQ(display.scope_stamps.size(), 9u);
  for (size_t i = 0; i < display.scope_stamps.size(); ++i) EXPECT_EQ(display.scope_stamps[i], i * 1024);
  // Point j of a frame is the left sample 32 j frames on, as v / 2048 + 16:
  // the left sample of frame n is n here.
  for (size_t i = 0; i < display.scope_points.size(); ++i)
    for (int j = 0; j < vx::kScopePoints; ++j)
      ASSERT_EQ(display.scope_points[i][j], (i * 1024 + j * 32) / 2048 + 16) << i << " " << j;
}

TEST_F(EngineTest, TagsReachAnOutputThatWantsThemAndVbrRefreshesTheBitrate) {
  out.config.wants_tags = true;
  dec.config.vbr = true;
  dec.config.chunk_frames = 1000;
  dec.config.total_frames = 6000;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  EXPECT_EQ(out.tag_title, "tagged");
  ASSERT_TRUE(wait_end());
  std::lock_guard<std::mutex> l(display.m);
  // The open shows the format's bitrate; then each change of the decoder's rate.
  const std::vector<uint32_t> want = {1411, 64, 128, 192, 64, 128, 192};
  EXPECT_EQ(display.numbers, want);
}

// The level is on the thread when engine_set_priority returns, read back from
// the kernel: nice 5 for Low is always allowed; the others need privilege
// (lowering a nice value, real-time scheduling) and are checked where the
// test has it.
TEST_F(EngineTest, PriorityIsOnThePlaybackThreadAtOnceIdleAndPlaying) {
  const auto tid = static_cast<id_t>(vx::engine_playback_thread_id());
  ASSERT_NE(tid, 0u);
  const bool privileged = geteuid() == 0;
  auto nice_of = [tid] {
    errno = 0;
    return getpriority(PRIO_PROCESS, tid);
  };
  vx::engine_set_priority(0);
  EXPECT_EQ(nice_of(), 5);
  EXPECT_EQ(vx::engine_applied_priority(), 0);
  if (privileged) {
    vx::engine_set_priority(3);
    EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(tid)), SCHED_RR);
    vx::engine_set_priority(2);
    EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(tid)), SCHED_OTHER);
    EXPECT_EQ(nice_of(), -5);
    vx::engine_set_priority(1);
    EXPECT_EQ(nice_of(), 0);
  }
  dec.config.total_frames = 44100 * 10;
  out.config.device = Device::Realtime;
  ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
  ASSERT_TRUE(eventually([] { return dec.decode_calls > 0; }));
  vx::engine_set_priority(0);
  EXPECT_EQ(nice_of(), 5);
  if (privileged) {
    vx::engine_set_priority(2);
    EXPECT_EQ(nice_of(), -5);
  }
  vx::engine_stop();
  vx::engine_set_priority(1);
  if (privileged) {
    EXPECT_EQ(nice_of(), 0);
  }
  EXPECT_EQ(vx::engine_applied_priority(), 1);
}

// A track plays inside engine_play_to_end on the calling thread: to its end,
// from a seek asked for before it (no block before the seek), or until an
// interrupt, also one that comes while the decoder keeps producing nothing.
TEST_F(EngineOnCallerTest, PlaysOnTheCallerToTheEndFromASeekOrUntilAnInterrupt) {
  struct Case {
    const char* name;
    uint64_t total_frames;
    uint32_t chunk_frames;
    int seek_bar;             // -1: none
    int interrupt_at_decode;  // 0: none
    uint32_t first_frame;     // of what is written
    size_t frames;            // written; SIZE_MAX: some, fewer than the track
  };
  const Case cases[] = {
      {"whole track", 10000, 4096, -1, 0, 0, 10000},
      {"seek to the middle first", 10000, 4096, 25, 0, 5000, 5000},
      {"interrupted", 1u << 24, 4096, -1, 3, 0, SIZE_MAX},
      {"interrupted while nothing is decoded", 10000, 0, -1, 50, 0, 0},
  };
  EXPECT_EQ(vx::engine_playback_thread_id(), 0) << "no playback thread";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dec.config.total_frames = c.total_frames;
    dec.config.chunk_frames = c.chunk_frames;
    dec.config.max_decode_bytes = 4096 * 4;
    dec.config.interrupt_at_decode = c.interrupt_at_decode;
    dec.decode_calls = 0;
    interrupt = 0;
    const size_t before = written_frames().size();
    const int opens = out.opens;
    out.writer = {};
    ASSERT_TRUE(vx::engine_start("/music/a.tdc", nullptr));
    if (c.seek_bar >= 0) vx::engine_request_seek(c.seek_bar);
    vx::engine_play_to_end(&interrupt);
    EXPECT_EQ(vx::engine_query(vx::QUERY_PLAYING, nullptr), 0);
    EXPECT_EQ(dec.open_instances, 0);
    EXPECT_EQ(out.is_open, 0);
    EXPECT_EQ(out.opens - opens, c.seek_bar >= 0 ? 2 : 1);
    const std::vector<uint32_t> frames = written_frames(before * 4);
    if (c.frames == SIZE_MAX) {
      EXPECT_GT(frames.size(), 0u);
      EXPECT_LT(frames.size(), c.total_frames);
    } else {
      ASSERT_EQ(frames.size(), c.frames);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(frames[i], c.first_frame + i) << i;
    }
    if (!frames.empty()) {
      EXPECT_EQ(out.writer, std::this_thread::get_id());
    }
  }
}

TEST(EngineScope, SampleReadersByWidth) {
  struct Case {
    uint16_t bits;
    uint32_t sample_format;
    std::vector<uint8_t> bytes;
    int point;
  };
  auto f32 = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const Case cases[] = {
      {8, 0, {0x00}, 0},                         // -128 x 256 = -32768
      {8, 0, {0x80}, 16},                        // silence
      {8, 0, {0xFF}, 31},                        // 127 x 256 = 32512
      {16, 0, {0x00, 0x80}, 0},                  // -32768
      {16, 0, {0xFF, 0x07}, 16},                 // 2047: truncated
      {16, 0, {0x01, 0xF8}, 16},                 // -2047: toward zero, not down
      {16, 0, {0x00, 0xF8}, 15},                 // -2048
      {24, 0, {0xFF, 0x00, 0x40}, 24},           // upper bytes 0x4000 = 16384
      {32, 1, {0xFF, 0xFF, 0x00, 0xC0}, 8},      // upper half 0xC000 = -16384
      {32, 3, f32(0.5f), 24},
      {32, 3, f32(-2.0f), 0},                    // limited to -32768
      {32, 3, f32(1.5f), 31},                    // limited to 32767
  };
  for (const Case& c : cases) {
    AudioFormat f{};
    f.bits = c.bits;
    f.channels = 1;
    f.sample_format = c.sample_format;
    EXPECT_EQ(vx::engine_scope_point(c.bytes.data(), f), c.point) << c.bits << "/" << c.sample_format;
  }
}

TEST(EnginePriority, TextsAndClamp) {
  EXPECT_STREQ(vx::engine_priority_text(3, 1), "Critical");
  EXPECT_STREQ(vx::engine_priority_text(3, 0), "超高");
  EXPECT_STREQ(vx::engine_priority_text(0, 1), "Low");
}

}  // namespace
