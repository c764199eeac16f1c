/*
 * Opens the modal about, file information and plug-in settings windows, one at a time, and gives
 * control back to the owner afterwards. The opening functions put what the new window needs into
 * the shared state g and then call create(), because WM_CREATE arrives while vx_create_window() is
 * still running and reads it there. In WM_CREATE begin() records the window and disables its
 * owner; in WM_DESTROY end() clears that record and enables the owner again.
 * register_aux_classes() has to run first.
 */
#include "ui/aux_windows.h"

#include <string>

#include "engine/engine.h"
#include "plugin/manager.h"
#include "ui/title_bar.h"
#include "ui/titles.h"

namespace vx::ui {
namespace {

// Text pairs, Japanese first (language index 0), then English.
struct TextPair { const char* text[2]; };
constexpr TextPair kAboutTitle = {{"ソフト情報", "About"}};
constexpr TextPair kFileInfoTitle = {{"再生ファイル情報", "Playing File Info"}};
constexpr TextPair kCloseText = {{"閉じる", "Close"}};
constexpr TextPair kNoInformation = {{"情報がありません。", "No Information."}};
constexpr TextPair kNoPlaying = {{"再生していません。", "No Playing."}};
constexpr TextPair kNoSettings = {{"このプラグインはサポートしていません。", "No Soupport Plugin."}};
constexpr TextPair kSettingCaption = {{"設定", "Setting"}};

// Only 1 picks English; any other value falls back to Japanese, so the index stays in range.
const char* pick(const TextPair& p, int language) { return p.text[language == 1 ? 1 : 0]; }

constexpr uint32_t kAddressColour = VX_RGB(0, 0, 255);

// Client sizes of the fixed windows.
constexpr int kAboutW = 296, kAboutH = 164;
constexpr int kFileInfoW = 384, kFileInfoH = 202;

// The open window (one at a time) and what its creation needs.
struct State {
  // Set by begin() and cleared by end(); while it is set, the opening functions return null.
  vx_hwnd open = nullptr;
  vx_hwnd owner = nullptr;
  // Already set while the window is being created, so aux_kind() reports it only together with
  // open.
  int kind = AUX_NONE;
  int language = 0;
  vx_wndproc pane_proc = nullptr;  // the settings window's handler
  std::string info_text;           // the file information window's text
  // Loaded for the first about window and kept for the later ones.
  vx_cursor hand = nullptr;
};
State g;

// Creation: the owner is disabled while the window is open.
void begin(vx_hwnd hwnd, intptr_t lp) {
  const auto* cs = reinterpret_cast<const VxCreateStruct*>(lp);
  g.open = hwnd;
  g.owner = cs ? cs->parent : nullptr;
  if (g.owner) vx_enable_window(g.owner, 0);
}

// Destruction: the owner is enabled and activated again.
void end(vx_hwnd hwnd) {
  // A refused settings pane reaches end() from WM_CREATE, and a WM_DESTROY may follow; the second
  // call finds nothing to do.
  if (g.open != hwnd) return;
  vx_hwnd owner = g.owner;
  // The state is cleared before the owner is touched, so handlers run by the calls below already
  // find no auxiliary window open.
  g.open = g.owner = nullptr;
  g.kind = AUX_NONE;
  g.pane_proc = nullptr;
  if (vx_is_window(owner)) {
    // Enabled first, since a disabled window cannot take the input that comes with activation.
    vx_enable_window(owner, 1);
    vx_set_foreground_window(owner);
  }
}

intptr_t about_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE: {
      begin(h, lp);
      vx_hwnd address = vx_create_window(0, "STATIC", kAboutAddress, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 4, 80, 280, 20,
                                         h, kAboutAddressId, nullptr);
      vx_create_window(0, "BUTTON", pick(kCloseText, g.language), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 116, 104, 64,
                       28, h, kAboutCloseId, nullptr);
      // The hand while the pointer is over the address; the class arrow elsewhere.
      if (!g.hand) g.hand = vx_load_cursor("_CUR");
      if (!g.hand) g.hand = vx_load_system_cursor(IDC_HAND);
      vx_set_window_cursor(address, g.hand);
      return 0;
    }
    case WM_PAINT: {
      VxPaint ps{};
      if (vx_dc dc = vx_begin_paint(h, &ps)) {
        vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
        vx_dc_text_out(dc, 20, 4, kAboutProgramTitle);
        vx_dc_text_out(dc, 140, 24, kAboutRelease);
        vx_dc_text_out(dc, 20, 48, kAboutRights);
        vx_end_paint(h, &ps);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      // lp is the control and wp its device context; returning 1 keeps the colours set here, and
      // other static controls get the default ones.
      if (reinterpret_cast<vx_hwnd>(lp) == vx_get_dlg_item(h, kAboutAddressId)) {
        auto dc = reinterpret_cast<vx_dc>(wp);
        vx_dc_set_text_color(dc, kAddressColour);
        vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
        return 1;
      }
      break;
    case WM_COMMAND:
      if (VX_LOWORD(wp) == kAboutAddressId && VX_HIWORD(wp) == STN_CLICKED) {
        char address[256] = {};
        vx_get_window_text(vx_get_dlg_item(h, kAboutAddressId), address, sizeof address);
        vx_shell_open(h, address);  // the desktop's handler, started without a shell
        return 0;
      }
      if (VX_LOWORD(wp) == kAboutCloseId && VX_HIWORD(wp) == BN_CLICKED) {
        vx_destroy_window(h);
        return 0;
      }
      break;
    case WM_DESTROY:
      end(h);
      return 0;
    default:
      break;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

intptr_t file_info_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE: {
      begin(h, lp);
      vx_hwnd edit = vx_create_window(WS_EX_CLIENTEDGE, "Edit", "",
                                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 6, 8, 366, 162,
                                      h, kFileInfoEditId, nullptr);
      vx_set_window_text(edit, g.info_text.c_str());
      return 0;
    }
    case WM_DESTROY:
      end(h);
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

// Every message goes to the plug-in's pane procedure after the common steps.
intptr_t config_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  // Read before end() runs, which clears g.pane_proc; otherwise the pane would miss its own
  // WM_DESTROY.
  vx_wndproc pane = g.pane_proc;
  if (msg == WM_CREATE) {
    begin(h, lp);
    const intptr_t r = pane ? pane(h, msg, wp, lp) : 0;
    if (r == -1) end(h);  // the pane refused: nothing stays open
    return r;
  }
  if (msg == WM_DESTROY) {
    end(h);
    return pane ? pane(h, msg, wp, lp) : vx_def_window_proc(h, msg, wp, lp);
  }
  // The default handling is left to the pane here: whatever its procedure ignores is not passed on
  // for it.
  return pane ? pane(h, msg, wp, lp) : vx_def_window_proc(h, msg, wp, lp);
}

vx_hwnd create(vx_hwnd owner, int kind, const char* cls, const char* title, int width, int height) {
  VxRect r{};
  // Without an owner the rectangle stays zero and the window opens at 40,30.
  if (owner) vx_get_window_rect(owner, &r);
  g.kind = kind;
  // With a caption of 23 pixels the about window's 164 becomes 168; with 19 nothing is added.
  const int caption_growth = vx_get_system_metrics(SM_CYCAPTION) - 19;
  vx_hwnd h = vx_create_window(WS_EX_DLGMODALFRAME, cls, title ? title : "",
                               WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, r.left + 40, r.top + 30, width,
                               height + caption_growth, owner, 0, nullptr);
  // A creation that fails before WM_CREATE never reaches end(), so the kind is taken back here.
  if (!h && !g.open) g.kind = AUX_NONE;
  return h;
}

}  // namespace

int register_aux_classes() {
  const struct { const char* name; vx_wndproc proc; } classes[] = {
      {kAboutClass, about_proc}, {kConfigClass, config_proc}, {kFileInfoClass, file_info_proc}};
  int ok = 1;
  for (const auto& c : classes) {
    VxClass cls{};
    cls.name = c.name;
    cls.proc = c.proc;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.background = VX_BG_BTNFACE;
    // Registered once per run; a second call finds them there.
    if (!vx_register_class(&cls) && !vx_unregister_class(c.name)) ok = 0;
  }
  if (!register_title_bar_class()) ok = 0;
  // Only the record is reset: no window is destroyed and no owner enabled, so call this while none
  // is open.
  g.open = g.owner = nullptr;
  g.kind = AUX_NONE;
  return ok;
}

vx_hwnd open_aux_window(vx_hwnd owner, int kind, int language) {
  if (g.open) return nullptr;
  g.language = language;
  if (kind == AUX_ABOUT) return create(owner, kind, kAboutClass, pick(kAboutTitle, language), kAboutW, kAboutH);
  if (kind != AUX_FILE_INFO) return nullptr;
  std::string text;
  // Nothing playing gives one text; a playing track without information, or with an empty one,
  // gives the other.
  if (!engine_query(QUERY_PLAYING, nullptr)) text = pick(kNoPlaying, language);
  else if (!file_information_text(language, &text) || text.empty()) text = pick(kNoInformation, language);
  g.info_text = std::move(text);
  return create(owner, kind, kFileInfoClass, pick(kFileInfoTitle, language), kFileInfoW, kFileInfoH);
}

vx_hwnd open_settings_window(vx_hwnd owner, int width, int height, const char* title, vx_wndproc proc) {
  if (g.open || !proc) return nullptr;
  // Set before create(), since the pane already has to receive WM_CREATE.
  g.pane_proc = proc;
  vx_hwnd h = create(owner, AUX_SETTINGS, kConfigClass, title, width, height);
  if (!h && !g.open) g.pane_proc = nullptr;
  return h;
}

vx_hwnd open_plugin_settings(vx_hwnd owner, int index, int language) {
  const PluginRecord* rec = plugin_record(index);
  if (!rec || !rec->entry || g.open) return nullptr;
  char title[VX_PANE_TITLE_SIZE] = {};
  // proc starts null and the title buffer is lent to the plug-in; a proc still null after the call
  // opens no window.
  SettingsPane pane{nullptr, title, 0, 0};
  if (!rec->entry(0, PM_GET_SETTINGS_PANE, reinterpret_cast<uintptr_t>(&pane), 0))
    vx_message_box(owner, pick(kNoSettings, language), pick(kSettingCaption, language), MB_OK);
  if (!pane.proc) return nullptr;
  title[VX_PANE_TITLE_SIZE - 1] = '\0';  // the plug-in may fill all 32 bytes
  return open_settings_window(owner, static_cast<int>(pane.width), static_cast<int>(pane.height), title, pane.proc);
}

vx_hwnd aux_window() { return g.open; }
int aux_kind() { return g.open ? g.kind : AUX_NONE; }

}  // namespace vx::ui
