#include "plugins/effects/frame/effect_frame.h"

namespace vxfx {

uint32_t pass_through(uint8_t*, uint32_t frames) { return frames; }

SampleKind sample_kind(const AudioFormat& format) {
  switch (format.bits) {
    case 8: return SampleKind::kU8;
    case 16: return SampleKind::kS16;
    case 24: return SampleKind::kS24;
    case 32: return format.sample_format == SAMPLE_FLOAT ? SampleKind::kF32 : SampleKind::kS32;
    default: return SampleKind::kUnsupported;
  }
}

const char* frame_short_name(const EffectFrame& frame, const EffectModule& module) {
  return module.short_name[frame.language.load(std::memory_order_relaxed) != 0 ? 1 : 0];
}

int32_t frame_message(EffectFrame& frame, const EffectModule& module, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      info->version = VX_VERSION_NO_INPUT;
      info->id = module.id;
      info->kinds = PK_DSP;
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->dsp.dsp_entry = module.entry;
      table->dsp.dsp_process = module.process;
      table->dsp.dsp_reset = module.reset;
      table->dsp.dsp_pane_proc = module.pane_proc;
      frame.routine.store(pass_through);
      module.reset();
      return PK_DSP;
    }
    case PM_EXIT: return 1;
    case PM_SET_LANGUAGE:
      frame.language.store(int32_t(a2), std::memory_order_relaxed);
      if (frame.panel.load() && module.refresh_texts) module.refresh_texts();
      return 1;
    case PM_GET_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{module.long_name, TEXT_ANSI};
      return 1;
    }
    case PM_GET_SHORT_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{frame_short_name(frame, module), TEXT_ANSI};
      return 1;
    }
    default: return 0;
  }
}

int32_t frame_process(EffectFrame& frame, uint8_t* pcm, uint32_t* frames, const AudioFormat* format,
                      BlockRoutine (*choose)(SampleKind kind)) {
  if (!frames || !format) return 0;
  if (frame.format_state.load() == kFormatUnexamined) {
    frame.format_state.store(kFormatSupported);
    frame.routine.store(pass_through);
    BlockRoutine r = choose(sample_kind(*format));
    if (r)
      frame.routine.store(r);
    else
      frame.format_state.store(kFormatUnsupported);
    if (format->channels != 2) {
      frame.format_state.store(kFormatUnsupported);
      return 0;
    }
  }
  if (frame.format_state.load() != kFormatSupported) return 0;
  if (*frames && !pcm) return 0;
  frame.routine.load()(pcm, *frames);
  return 1;
}

}  // namespace vxfx
