// libvxmediart_ffmpeg.so: the back end the front maps at first use.
extern "C" {
#include <libavutil/log.h>
}

#include "platform/mediart/ff_backend.h"

#define MRB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// FFmpeg's own diagnostics would reach the player's standard error for every
// damaged packet; the runtime reports through its result codes instead.
void quiet_once() {
  static const bool done = (av_log_set_level(AV_LOG_QUIET), true);
  (void)done;
}
}  // namespace

MRB_EXPORT mr::HRESULT mrb_create_sync_reader(mr::IUnknown*, uint32_t, mr::IWMSyncReader** reader) {
  if (!reader) return mr::E_POINTER;
  quiet_once();
  return mr::create_sync_reader(reader);
}
MRB_EXPORT mr::HRESULT mrb_create_writer(mr::IUnknown*, mr::IWMWriter** writer) {
  if (!writer) return mr::E_POINTER;
  quiet_once();
  return mr::create_writer(writer);
}
MRB_EXPORT mr::HRESULT mrb_create_profile_manager(mr::IWMProfileManager** manager) {
  if (!manager) return mr::E_POINTER;
  quiet_once();
  return mr::create_profile_manager(manager);
}
MRB_EXPORT mr::HRESULT mrb_create_decoder(mr::IMRDecoder** decoder) {
  if (!decoder) return mr::E_POINTER;
  quiet_once();
  return mr::create_decoder(decoder);
}
