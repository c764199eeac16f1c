// The three auxiliary windows that are modal to the main window: the about
// window ("VXP-About"), the settings window that hosts a plug-in's own
// settings pane ("VXP-Config") and the file information window
// ("VXP-FileInfo").  Only one of them is open at a time; while it is, its
// owner is disabled and every further request is refused silently.  Closing
// it enables and activates the owner again.
//
// Each is placed 40 pixels right of and 30 pixels below its owner's top-left
// corner; the client height given grows by the caption height minus 19.
// UI thread only.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::ui {

enum AuxKind : int { AUX_NONE = 0, AUX_ABOUT = 1, AUX_SETTINGS = 2, AUX_FILE_INFO = 3 };

constexpr const char* kAboutClass = "VXP-About";
constexpr const char* kConfigClass = "VXP-Config";
constexpr const char* kFileInfoClass = "VXP-FileInfo";

constexpr uint32_t kAboutCloseId = 16385;    // the about window's Close button
constexpr uint32_t kAboutAddressId = 16386;  // the about window's address text
constexpr uint32_t kFileInfoEditId = 16387;  // the file information text

// The about window's texts: the product's own, the same in both languages.
constexpr const char* kAboutProgramTitle = "vxplay - plug-in audio player";
constexpr const char* kAboutRelease = "Release 0.1 (2026)";
constexpr const char* kAboutRights = "Copyright (C) 2026 the vxplay developers";
constexpr const char* kAboutAddress = "https://vxplay.example.org/";

// Registers the four "VXP-" classes (the title bar's included); no auxiliary
// window is open afterwards.  1 when all exist.
int register_aux_classes();

// Opens the about (1) or file information (3) window over `owner` with the
// texts of `language` (0 Japanese, 1 English).  The file information text is
// made once, at opening, and not refreshed while the window stays.  Returns the
// window, or 0 when another auxiliary window is open or the kind is not 1 or 3.
vx_hwnd open_aux_window(vx_hwnd owner, int kind, int language);

// Opens the settings window for a plug-in's pane: `proc` becomes the window's
// message handler for every message, creation and destruction included.
// 0 when another auxiliary window is open or `proc` is null.
vx_hwnd open_settings_window(vx_hwnd owner, int width, int height, const char* title, vx_wndproc proc);

// Plugin Setting: asks plug-in record `index` for its settings pane and opens
// it; a plug-in that answers no pane gets the message "No Soupport Plugin."
// (caption "Setting") over `owner`.  Returns the window or 0.
vx_hwnd open_plugin_settings(vx_hwnd owner, int index, int language);

// The open auxiliary window and its kind (AUX_NONE and 0 when none).  While
// one is open the main window refuses commands, those of a second instance
// included.
vx_hwnd aux_window();
int aux_kind();

}  // namespace vx::ui
