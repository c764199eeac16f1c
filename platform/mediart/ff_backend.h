// The objects the FFmpeg back end creates, behind its exported functions.
#pragma once
#include "platform/mediart/vxmediart.h"

namespace mr {
HRESULT create_sync_reader(IWMSyncReader** reader);
HRESULT create_writer(IWMWriter** writer);
HRESULT create_profile_manager(IWMProfileManager** manager);
HRESULT create_decoder(IMRDecoder** decoder);
}  // namespace mr
