// The playback engine: plays one track at a time.  It finds the plug-ins for a
// file, opens the decoder and the output, and runs one playback thread for the
// whole run that pulls PCM from the decoder, passes it through the active
// effect and pushes it into the output's buffers, while it keeps the display
// (time, bitrate, seek knob, oscilloscope) in step with what is audible.
//
// Threads: every engine_* call below runs on the user-interface thread (the
// thread that called engine_startup); the playback thread is the engine's own.
// A conversion needs no thread: after engine_startup_on_caller the caller
// plays each track itself with engine_play_to_end.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/display_sink.h"
#include "plugin/manager.h"
#include "plugin/vx_plugin.h"

namespace vx {

// Where the engine finds plug-ins.  The player uses the plug-in manager
// (manager_catalog()); tests hand in their own records.  Records returned stay
// valid and unchanged while the engine runs.  Called on the user-interface thread.
class PluginCatalog {
 public:
  virtual ~PluginCatalog() = default;
  // Record index for the text after the last '.' of name, -1 when none;
  // *flags receives the extension entry's flags (PK_STREAM for containers).
  virtual int find_plugin_for(const char* name, uint32_t* flags) = 0;
  virtual const PluginRecord* record(int index) = 0;
  // The output the next track plays through, -1 when none.
  virtual int current_output() = 0;
  // Record index of effect `position` (from 0), -1 out of range.
  virtual int effect_record(int position) = 0;
  // The decoder that opened the last track.
  virtual void set_current_input(int index) = 0;
};

// The plug-in manager as a catalog.
class ManagerPluginCatalog final : public PluginCatalog {
 public:
  int find_plugin_for(const char* name, uint32_t* flags) override {
    return vx::find_plugin_for(name, flags);
  }
  const PluginRecord* record(int index) override { return plugin_record(index); }
  int current_output() override { return vx::current_output(); }
  int effect_record(int position) override { return vx::effect_record(position); }
  void set_current_input(int index) override { vx::set_current_input(index); }
};

inline PluginCatalog* manager_catalog() {
  static ManagerPluginCatalog catalog;
  return &catalog;
}

// Start error codes (engine_last_error).
enum StartError : int {
  START_OK = 0,
  START_NO_PLUGIN = 1,     // no plug-in registered for the file's extension
  START_PROBE_FAILED = 2,  // the stream plug-in's probe refused the file
  START_OPEN_FAILED = 3,   // the decoder's in_open failed
  START_OUTPUT_FAILED = 4, // the output's out_open failed (or there is no output)
  START_NO_DECODER = 5,    // no decoder for the stream type name
  START_BUSY = 6           // the engine stayed busy for 100 ms
};

// How the output of the last track ended (engine_output_result).
enum OutputResult : int {
  OUTPUT_OK = 0,            // every block was taken (a file output finished its file)
  OUTPUT_WRITE_FAILED = 1,  // out_write refused a block, or the file could not be finished
  OUTPUT_NO_AUDIO = 2       // the track ended without a single byte of audio
};

// Query selectors (engine_query).
enum : uint32_t {
  QUERY_PLAYING = 0x20,       // 1 while playing; when not, first waits until the thread is idle
  QUERY_TITLE = 0x30,         // record: TextRef*; PM_GET_TITLE of the playing instance
  QUERY_ARTIST = 0x40,        // record: TextRef*; PM_GET_ARTIST
  QUERY_FILE_INFO = 0x50,     // record: FileInfo* (line count cleared first); PM_GET_FILE_INFO
  QUERY_LENGTH_KNOWN = 0x60   // 1 when the track's total frames are known
};

// Finds the decoder for `path` as engine_start does: the plug-in for the
// extension, and for a container its probe and the decoder of the stream type
// name.  Fills `request` (source, path, and what a probe adds) and *decoder
// (record index).  Returns START_OK or START_NO_PLUGIN, START_PROBE_FAILED,
// START_NO_DECODER; on failure no stream handle stays open.  `request->path`
// points at `path`, which must outlive the request.
int resolve_decoder(PluginCatalog* catalog, const char* path, OpenRequest* request, int* decoder);

// Creates the events, the playback lock and the playback thread, and installs
// the null effect.  `display` may be null (no display).  False when a kernel
// object could not be made.  Call once before any other engine_* call.
bool engine_startup(PluginCatalog* catalog, DisplaySink* display);
// Like engine_startup, but makes no playback thread: a track opened by
// engine_start plays only inside engine_play_to_end, on the calling thread.
// For a conversion, which has nothing else to do meanwhile.
bool engine_startup_on_caller(PluginCatalog* catalog, DisplaySink* display);
// After engine_startup_on_caller and a successful engine_start: plays the
// track on the calling thread until it ends, fails, or `*interrupt` (may be
// null; set from a signal handler) turns nonzero.  An interrupt ends it as
// engine_stop_discarding does.  A seek asked for before this call is applied
// before the first block.  The track is closed on return; engine_output_result
// tells how it went.
void engine_play_to_end(const std::atomic<int>* interrupt);
// Stops what plays, ends the playback thread (waiting without limit) and frees
// every kernel object.  The engine may be started up again afterwards.
void engine_shutdown();

// Plays `path` through the catalog's current output.  `target` is the output
// file path for file outputs, else null.  Nonzero on success; the start error
// code is left for engine_last_error().
int engine_start(const char* path, const char* target);
int engine_last_error();
// Waits up to `timeout_ms` for the playback thread to finish its track (the
// end of a conversion, a failure or a stop); true when it has no track.
bool engine_wait_idle(uint32_t timeout_ms);

void engine_stop();
// Stops like engine_stop, but a file output throws away what it wrote and
// leaves its target as it was (an interrupted conversion).
void engine_stop_discarding();
// How the output of the last track ended; meaningful once QUERY_PLAYING
// answers 0 or after engine_stop.
int engine_output_result();
void engine_toggle_pause();
// Position 0 to 50 along the seek bar; the thread seeks after its next write.
void engine_request_seek(int position);
// A seek to `ms` milliseconds into the track (finer than the seek bar's 50
// steps; below 0 means the start, past the end the last frame).  Like
// engine_request_seek the thread applies it after its next write.  False when
// nothing plays or the track's length is unknown.
bool engine_request_seek_ms(int64_t ms);
// What is audible now, in milliseconds from the track's start (the frame the
// last seek reached plus the output's position); 0 while nothing plays.
int64_t engine_position_ms();
// Seeks the playback thread has applied since start-up, any source (the seek
// bar or a seek to a time): a change tells that the position jumped.
uint64_t engine_seek_count();
// 0 Low, 1 Normal (default), 2 High, 3 Critical; applied to the playback
// thread at once, idle or playing (best effort: vxk_thread_set_priority_of).
void engine_set_priority(int index);
int engine_priority();
// The level last applied to the playback thread.
int engine_applied_priority();
// The kernel's id of the playback thread, 0 before engine_startup.
long engine_playback_thread_id();
// n counts from 1 in the catalog's effect list; 0 selects none.
void engine_select_effect(int n);
int engine_selected_effect();

int64_t engine_query(uint32_t selector, void* record);

// The AudioFormat of the current (or last) track; false when none was opened.
bool engine_format(AudioFormat* out);
// Whether playback is paused.
bool engine_paused();

// The oscilloscope point (0 to 31) of one sample in the track's format: the
// sample as signed 16 bits (8-bit unsigned, 16, the upper two bytes of 24, the
// upper half of 32-bit integer, float x 32768 limited), divided by 2048, plus 16.
int engine_scope_point(const void* sample, const AudioFormat& format);

// The menu texts of the priority levels (index 0..3; language 0 Japanese, 1 English).
const char* engine_priority_text(int index, int language);

}  // namespace vx
