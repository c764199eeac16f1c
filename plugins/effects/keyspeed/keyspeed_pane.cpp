#include "plugins/effects/keyspeed/keyspeed_pane.h"

#include "plugins/effects/frame/pane_controls.h"
#include "plugins/effects/keyspeed/keyspeed.h"

namespace vxfx::ksch {
namespace {

constexpr uint32_t kUpDownStyle = WS_BORDER | UDS_ALIGNRIGHT;
constexpr int32_t kSemitonePositions = 24;  // position 12 = no shift

// The panel's controls (x, y, width, height in the pane's client area).
constexpr PaneControl kControls[] = {
    {"STATIC", kIdSemitoneLabel, "", 0, 0, 6, 51, 80, 22},
    {"STATIC", kIdQualityLabel, "", 0, 0, 6, 79, 64, 22},
    {"STATIC", kIdSpeedLabel, "", 0, 0, 6, 107, 64, 22},
    {"COMBOBOX", kIdMode, "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 6, 20, 146, 120},
    {"Edit", kIdSemitoneEdit, "+0", WS_BORDER, WS_EX_CLIENTEDGE, 100, 48, 36, 26},
    {"msctls_updown32", kIdSemitoneUpDown, "", kUpDownStyle, WS_EX_CLIENTEDGE, 135, 47, 32, 28},
    {"COMBOBOX", kIdQuality, "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 74, 76, 78, 120},
    {"Edit", kIdSpeedEdit, "1.000", WS_BORDER, WS_EX_CLIENTEDGE, 90, 105, 46, 26},
    {"msctls_updown32", kIdSpeedUpDown, "", kUpDownStyle, WS_EX_CLIENTEDGE, 135, 104, 32, 28},
};

void set_updown(vx_hwnd hwnd, uint32_t id, int32_t max, int32_t position) {
  vx_send_dlg_item_message(hwnd, id, UDM_SETRANGE, 0, VX_MAKELONG(max, 0));
  vx_send_dlg_item_message(hwnd, id, UDM_SETPOS32, 0, position);
}

// The edits and the quality combo the mode uses are enabled, the others not;
// the up-downs stay enabled in every mode.
void enable_for_mode(vx_hwnd hwnd, const ModeRow& row) {
  vx_enable_window(vx_get_dlg_item(hwnd, kIdSemitoneEdit), row.semitone_edit);
  vx_enable_window(vx_get_dlg_item(hwnd, kIdQuality), row.quality_combo);
  vx_enable_window(vx_get_dlg_item(hwnd, kIdSpeedEdit), row.speed_edit);
}

void create(vx_hwnd hwnd) {
  panel_created(hwnd);
  create_pane_controls(hwnd, kControls);
  set_updown(hwnd, kIdSemitoneUpDown, kSemitonePositions, settings().semitones.load() + kSemitonePositions / 2);
  set_updown(hwnd, kIdSpeedUpDown, kSpeedCount - 1, settings().speed_index.load());
  refill_combo(hwnd, kIdQuality, kQualityCount, [](int32_t i) { return kQualities[i].text; },
               settings().quality_item.load());
  enable_for_mode(hwnd, kModes[settings().mode.load()]);
  refill_pane_texts();
}

// UDN_DELTAPOS: the new value goes to the settings and its edit; answering 0
// lets the up-down move.
intptr_t updown_moved(vx_hwnd hwnd, const VxUpDownNotify& note) {
  char text[16];
  if (note.hdr.id == kIdSemitoneUpDown) {
    semitone_updown(note.pos, note.delta, text, sizeof text);
    set_item_text(hwnd, kIdSemitoneEdit, text);
  } else if (note.hdr.id == kIdSpeedUpDown) {
    speed_updown(note.pos, note.delta, text, sizeof text);
    set_item_text(hwnd, kIdSpeedEdit, text);
  }
  return 0;
}

}  // namespace

void refill_pane_texts() {
  const vx_hwnd h = settings().panel.load();
  if (!h) return;
  const int32_t lang = settings().language.load(std::memory_order_relaxed);
  int32_t selection = combo_selection(h, kIdMode);
  if (selection < 0) selection = settings().mode.load();
  refill_combo(h, kIdMode, kModeCount, [lang](int32_t i) { return kModes[i].text[lang != 0]; }, selection);
  set_item_text(h, kIdSemitoneLabel, label_text(lang, 0));
  set_item_text(h, kIdQualityLabel, label_text(lang, 1));
  set_item_text(h, kIdSpeedLabel, label_text(lang, 2));
}

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE: create(hwnd); return 0;
    case WM_DESTROY: panel_destroyed(); break;
    case WM_PAINT: return validate_only(hwnd);
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const VxNotifyHeader*>(lp);
      if (hdr && hdr->code == UDN_DELTAPOS) return updown_moved(hwnd, *reinterpret_cast<const VxUpDownNotify*>(lp));
      break;
    }
    case WM_COMMAND: {
      const uint32_t id = VX_LOWORD(wp), code = VX_HIWORD(wp);
      // The edits only show values: the focus goes back to the panel.
      if ((id == kIdSemitoneEdit || id == kIdSpeedEdit) && code == EN_SETFOCUS) {
        vx_set_focus(hwnd);
        return 0;
      }
      if (code == CBN_SELCHANGE && (id == kIdMode || id == kIdQuality)) {
        const int32_t item = combo_selection(hwnd, id);
        if (item < 0) return 0;
        if (id == kIdMode)
          enable_for_mode(hwnd, mode_selected(item));
        else
          quality_selected(item);
        return 0;
      }
      break;
    }
    default: break;
  }
  return vx_def_window_proc(hwnd, msg, wp, lp);
}

void install_pane() { set_pane(&pane_proc, &refill_pane_texts); }

}  // namespace vxfx::ksch
