// The Save List dialog of the playlist window: the save dialog with the two
// list filters, then the list store (filter 1, every list) or a text list
// (filter 2, the displayed list) written through an atomic replace.
#pragma once
#include "platform/ui/vxui.h"
#include "playlist/model.h"

namespace vx::playlist {

// Description and pattern pairs of the dialog, filter 1 first.
extern const char kSaveListFilter[];
constexpr uint32_t kSaveListBuffer = 512;  // bytes of the name field, preset to "list"

// Shows the dialog owned by `owner`.  0 cancelled; 1 written; -1 when the file
// could not be written, which a message box (OK, texts by `language`: 0
// Japanese, 1 English) tells the user, the file's old contents being kept.
int save_list_dialog(const Model& model, vx_hwnd owner, int language);

}  // namespace vx::playlist
