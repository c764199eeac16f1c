#include "platform/mediart/ff_backend.h"

namespace mr {
HRESULT create_decoder(IMRDecoder** decoder) {
  *decoder = nullptr;
  return E_FAIL;
}
}  // namespace mr
