// The user-interface calls the plug-in manager makes: modal message boxes with
// one OK button and no owner window.  The player's windows implement this; the
// default writes to standard error, which serves the command line.
#pragma once
#include <cstdio>

namespace vx {

class UiHost {
 public:
  virtual ~UiHost() = default;
  // Shows `text` with `caption` and an OK button; returns when dismissed.
  // Called on the user-interface thread.
  virtual void message_box(const char* text, const char* caption) = 0;
};

// Writes "caption: text" to standard error.
class StderrUiHost final : public UiHost {
 public:
  void message_box(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  }
};

inline UiHost* default_ui_host() {
  static StderrUiHost host;
  return &host;
}

}  // namespace vx
