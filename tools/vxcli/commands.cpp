#include "tools/vxcli/commands.h"

#include <atomic>
#include <cinttypes>
#include <string>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/start_errors.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "plugin/text.h"
#include "tools/vxcli/file_target.h"
#include "tools/vxcli/module_choice.h"

namespace vxcli {
namespace {

constexpr uint32_t kWaveId = VX_ID('W', 'A', 'V', 'E');
// Playback on a device: how often an interrupt is looked at; the end is noticed at once.
constexpr uint32_t kPollMs = 5;

std::atomic<int> g_interrupted{0};

std::string tag_text(const TagText& t) {
  return vx::text::to_display(TextRef{t.text, t.type});
}

void report_start_error(std::FILE* err, int code, bool file_output, int language, const char* path) {
  const vx::StartErrorText t = vx::start_error_text(code, file_output, language, path);
  std::fprintf(err, "%s: %s\n", t.caption, t.message);
}

// Opens the decoder for the file on its own (no output) and prints what it says.
int info(const Options& o, int language, std::FILE* out, std::FILE* err) {
  OpenRequest request;
  int decoder = -1;
  int code = vx::resolve_decoder(vx::manager_catalog(), o.file.c_str(), &request, &decoder);
  const vx::PluginRecord* rec = code == vx::START_OK ? vx::plugin_record(decoder) : nullptr;
  void* instance = nullptr;
  if (rec && !rec->input.in_open(&instance, &request)) {
    if (rec->input.in_close) rec->input.in_close(instance);
    code = vx::START_OPEN_FAILED;
  }
  if (code != vx::START_OK) {
    report_start_error(err, code, false, language, o.file.c_str());
    return code;
  }
  const auto a0 = reinterpret_cast<uintptr_t>(instance);
  AudioFormat f{};
  rec->input.in_entry(a0, PM_GET_FORMAT, reinterpret_cast<uintptr_t>(&f), 0);
  alignas(TagRequest) static uint8_t tag_bytes[VX_TAG_REQUEST_ZERO_BYTES];
  std::fill(std::begin(tag_bytes), std::end(tag_bytes), 0);
  auto* tags = reinterpret_cast<TagRequest*>(tag_bytes);
  tags->mask = 0xFF;
  const bool have_tags = rec->input.in_entry(a0, PM_GET_TAGS, 0, reinterpret_cast<uintptr_t>(tags)) != 0;
  std::string title, artist;
  if (have_tags) {
    title = tag_text(tags->title);
    artist = tag_text(tags->artist);
  } else {
    // Without tag records the decoder may still know title and artist.
    TextRef t{};
    if (rec->input.in_entry(a0, PM_GET_TITLE, reinterpret_cast<uintptr_t>(&t), 0) && t.text)
      title = vx::text::to_display(t);
    t = TextRef{};
    if (rec->input.in_entry(a0, PM_GET_ARTIST, reinterpret_cast<uintptr_t>(&t), 0) && t.text)
      artist = vx::text::to_display(t);
  }
  std::string name;
  vx::plugin_query(1, static_cast<uintptr_t>(decoder), &name);
  const uint64_t frames = static_cast<uint64_t>(f.frames_high) << 32 | f.frames_low;
  std::fprintf(out, "plugin: %s\n", name.c_str());
  std::fprintf(out, "stream: %s\n", request.source == SOURCE_STREAM ? request.stream_type : "");
  std::fprintf(out, "rate: %u\nbits: %u\nchannels: %u\n", f.rate, f.bits, f.channels);
  std::fprintf(out, "sample_format: %u\nchannel_mask: %u\n", f.sample_format, f.channel_mask);
  std::fprintf(out, "bitrate: %u\nduration: %u\nframes: %" PRIu64 "\nvbr: %u\n", f.bitrate, f.duration, frames,
               f.vbr);
  std::fprintf(out, "title: %s\nartist: %s\n", title.c_str(), artist.c_str());
  std::fprintf(out, "album: %s\ncomment: %s\n", have_tags ? tag_text(tags->album).c_str() : "",
               have_tags ? tag_text(tags->comment).c_str() : "");
  const std::string text = vx::text::file_info_text(rec->input.in_entry, a0, language);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::fprintf(out, "info: %s\n", text.substr(start, end - start).c_str());
    start = end + 2;
  }
  rec->input.in_close(instance);
  return 0;
}

// Selects the output for the command; false when the id names no output.
bool choose_output(const Options& o, std::FILE* err) {
  uint32_t id = o.output_id;
  if (!id && o.command == Command::Decode) id = kWaveId;
  uint32_t position = static_cast<uint32_t>(vx::default_output_position());
  if (id) {
    position = static_cast<uint32_t>(vx::plugin_query(7, id, nullptr));
    if (static_cast<uint32_t>(vx::plugin_query(8, position, nullptr)) != id) {
      std::fprintf(err, "vxcli: no output with id %.4s\n", reinterpret_cast<const char*>(&id));
      return false;
    }
  }
  vx::select_output(&position);
  return vx::current_output() >= 0;
}

bool choose_effect(const Options& o, std::FILE* err) {
  if (!o.effect_id) {
    if (o.has_effect_settings) std::fprintf(err, "vxcli: --effect-settings needs --effect\n");
    return !o.has_effect_settings;
  }
  for (int position = 0; position < vx::effect_count(); ++position) {
    const vx::PluginRecord* rec = vx::plugin_record(vx::effect_record(position));
    if (rec && rec->info.id == o.effect_id) {
      if (o.has_effect_settings) {
        // The module's settings hook does what its panel's controls do.
        auto setup = rec->module ? reinterpret_cast<int32_t (*)(const char*)>(
                                       vxk_module_symbol(rec->module, "vx_effect_setup"))
                                 : nullptr;
        if (!setup || !setup(o.effect_settings.c_str())) {
          std::fprintf(err, "vxcli: effect %.4s does not take the settings \"%s\"\n",
                       reinterpret_cast<const char*>(&o.effect_id), o.effect_settings.c_str());
          return false;
        }
      }
      vx::engine_select_effect(position + 1);
      return true;
    }
  }
  std::fprintf(err, "vxcli: no effect with id %.4s\n", reinterpret_cast<const char*>(&o.effect_id));
  return false;
}

int play(const Options& o, int language, std::FILE* err) {
  if (!choose_output(o, err)) return kUsageError;
  const vx::PluginRecord* output = vx::plugin_record(vx::current_output());
  const bool file_output = !(output->info.kinds & PK_DEVICE);
  CliCatalog catalog;
  // A conversion plays on this thread: nothing else happens meanwhile but an
  // interrupt, which the engine looks at between blocks.
  const bool started =
      file_output ? vx::engine_startup_on_caller(&catalog, nullptr) : vx::engine_startup(&catalog, nullptr);
  if (!started) {
    std::fprintf(err, "vxcli: the playback engine could not start\n");
    return vx::START_BUSY;
  }
  int status = 0;
  if (!choose_effect(o, err)) {
    status = kUsageError;
  } else if (!vx::engine_start(o.file.c_str(), file_output ? o.out.c_str() : nullptr)) {
    status = vx::engine_last_error();
    report_start_error(err, status, file_output, language, o.file.c_str());
  } else {
    // A track of unknown length ignores the seek; it then plays from the start.
    // A conversion applies it before its first block.
    if (o.seek_bar >= 0) vx::engine_request_seek(o.seek_bar);
    if (file_output) {
      vx::engine_play_to_end(&g_interrupted);
    } else {
      while (vx::engine_query(vx::QUERY_PLAYING, nullptr)) {
        if (g_interrupted.load()) {
          vx::engine_stop_discarding();
          break;
        }
        vx::engine_wait_idle(kPollMs);  // returns as the track ends
      }
    }
    vx::engine_stop();
    if (const int signal_number = g_interrupted.load()) {
      status = 128 + signal_number;  // the shell's status for a death by that signal
    } else if (vx::engine_output_result() == vx::OUTPUT_WRITE_FAILED) {
      std::fprintf(err, "vxcli: %s: %s\n", file_output ? o.out.c_str() : "output",
                   file_output ? "the output file could not be written; it was not created or replaced"
                               : "the output device stopped taking audio");
      status = kWriteFailed;
    } else if (vx::engine_output_result() == vx::OUTPUT_NO_AUDIO) {
      std::fprintf(err, "vxcli: %s: no audio in the file%s\n", o.file.c_str(),
                   file_output ? "; no output file was written" : "");
      status = kNoAudio;
    }
  }
  vx::engine_select_effect(0);
  vx::engine_stop();
  vx::engine_shutdown();
  return status;
}

}  // namespace

void request_interrupt(int signal_number) { g_interrupted.store(signal_number > 0 ? signal_number : 2); }

int run_command(const Options& o, std::FILE* out, std::FILE* err, bool process_ends) {
  vx::settings::Store store;
  store.read();
  const int language = o.language >= 0 ? o.language : static_cast<int>(store.player.language);
  vx::LoadOptions load(vx::engine_plugin_services());
  load.store = &store;
  load.language = language;
  std::vector<std::string> names;
  FolderRecord record;
  const bool from_list = vx::listed_module_names(&names);
  if (!from_list) names = folder_modules(&record);
  load.names = &names;
  load.names_from_list = from_list;
  std::vector<std::string> chosen;
  std::vector<uint32_t> kinds;
  if (choose_modules(o, names, from_list, record, &chosen, &kinds)) {
    load.only = &chosen;
    vx::plugins_load(load);
    if (!loaded_as_recorded(chosen, kinds)) {
      // A module serves differently than when the record was made: load all.
      vx::plugins_unload(nullptr);
      load.only = nullptr;
    }
  }
  if (!load.only) {
    vx::plugins_load(load);
    record_modules(names, from_list, record);
  }
  const int status = o.command == Command::Info ? info(o, language, out, err) : play(o, language, err);
  const vx::settings::Store* save = o.save_settings ? &store : nullptr;
  if (process_ends) {
    vx::plugins_unload_at_exit(save);
  } else {
    vx::plugins_unload(save);
  }
  return status;
}

}  // namespace vxcli
