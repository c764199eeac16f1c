// The calls the playlist model makes into the window that shows it.  The
// window implements them; every call does nothing while that window is closed,
// which is also what this base class does, so a closed window needs no object.
// All calls come from the main (window) thread.
#pragma once

namespace vx::playlist {

struct Item;

class View {
 public:
  virtual ~View() = default;

  virtual bool is_open() const { return false; }
  // Line selected in the list control, -1 when none.
  virtual int selected_line() const { return -1; }
  // List index chosen in the list selector, -1 when none.
  virtual int selector_choice() const { return -1; }

  // Adds the item's line (title or path by the line mode) at the end.
  virtual void append_line(const Item& item) {}
  // Removes every line, adds one per item of the displayed list from its head
  // and selects the cursor's line.
  virtual void refill() {}
  virtual void remove_all_lines() {}
  virtual void select_line(int line) {}
  // Replaces the text of one line with the item's (title or path by the mode).
  virtual void replace_line(int line, const Item& item) {}
  // Adds a list's name to the list selector and to the list-names menu.
  virtual void add_list_name(int index, const char* name) {}
  // Takes the last list's entry out of the selector and the list-names menu.
  virtual void remove_list_name(int index) {}
  // Empties the list selector and starts a new, empty list-names menu.
  virtual void reset_list_names() {}
  // The model made list `index` the displayed list: select it in the
  // selector, refill the lines, set the window title.
  virtual void show_list(int index) {}
};

}  // namespace vx::playlist
