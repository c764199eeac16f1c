// The in-memory playlists: a table of 512 list slots, each list a ring of
// items with a cursor that the play control follows, and every operation that
// adds, removes, reorders or copies items.  Lives on the main thread only.
//
// Text is in the system multibyte code page.  Titles and paths hold at most
// 259 bytes: a longer path is refused (cutting it could name another file), a
// longer title is cut at a character boundary.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/catalog.h"
#include "playlist/random_source.h"
#include "playlist/view.h"

namespace vx::playlist {

constexpr int kListSlots = 512;
constexpr int kMaxLists = 511;      // Add list at end stops here; a store may bring up to this
constexpr int kMinLists = 3;        // Delete last list stops here
constexpr int kDefaultLists = 5;
constexpr size_t kTextMax = 259;    // title and path bytes, terminator excluded
constexpr size_t kNameMax = 31;     // list name bytes ever stored
constexpr char kTrackMarker = '*';  // prefix of a multi-track entry: "*" + "%03d" + path
constexpr int kMaxTracks = 999;     // the three digits of a multi-track entry

// One entry.  Items of a list form a circular doubly linked ring: the head's
// prev is the last item, the last item's next is the head.
struct Item {
  Item* prev = nullptr;
  Item* next = nullptr;
  std::string title;  // may be empty
  std::string path;   // full path, or a multi-track entry
};

struct Playlist {
  Item* head = nullptr;
  Item* cursor = nullptr;   // the item the play control takes next; none when empty
  // The item whose path was last handed to the play control.  Cleared when
  // that item is released, so a later item can never be taken for it.
  Item* playing = nullptr;
  int32_t count = 0;
  // Path of the playing item when it was removed; non-empty also means the
  // cursor already moved to that item's successor (the "advanced" flag).
  std::string removed_path;
  std::string name;         // at most 31 bytes

  bool advanced() const { return !removed_path.empty(); }
  Item* last() const { return head ? head->prev : nullptr; }
  // The item at position `pos` from the head (0-based); none when out of range.
  Item* at(int32_t pos) const;
  // Position of `item` from the head; -1 when it is not in this list.
  int32_t position_of(const Item* item) const;
};

class Model {
 public:
  explicit Model(Catalog& catalog, View* view = nullptr);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void set_view(View* view);
  View& view() { return *view_; }
  Catalog& catalog() { return catalog_; }
  RandomSource& random() { return random_; }

  // ---- the list table
  int list_count() const { return count_; }
  Playlist& list(int index) { return *lists_[index]; }
  const Playlist& list(int index) const { return *lists_[index]; }
  int displayed_index() const { return displayed_; }
  Playlist& displayed() { return *lists_[displayed_]; }
  const Playlist& displayed() const { return *lists_[displayed_]; }
  int playing_index() const { return playing_; }
  Playlist& playing() { return *lists_[playing_]; }
  // Makes a list in use the displayed / playing list (no view call).
  void set_displayed(int index);
  void set_playing(int index);
  // Sets a list's name, cut to 31 bytes.
  void set_list_name(int index, std::string_view name);

  // Grows with empty, unnamed lists or shrinks, clearing and freeing lists
  // n..count-1 (n limited to 0..511).  1, or 0 when the displayed list was
  // freed; a freed displayed list is replaced by the new last list and a freed
  // playing list by the displayed list.
  int set_list_count(int n);
  // Replaces the table by the five empty lists "List 01" .. "List 05".
  void make_default_lists();

  // ---- start and exit
  // Reads the store (default: the program folder's), or makes the default
  // lists when it cannot be used; then shows and plays the saved list (list 0
  // when the index is not below the count) with its cursor moved forward by
  // the saved item index, wrapping around.
  void load_lists_at_start(uint32_t saved_list, uint32_t saved_item,
                           const std::string& store_path = std::string());
  // Writes every list to the store, then frees them all (list count 0).
  // 1 when the store was written.
  int save_lists_at_exit(const std::string& store_path = std::string());

  // ---- items
  // One path from the command line, a drop, the open dialog or a folder
  // search.  List files (m3u, dmp, spl, vxl) are opened instead and answer 0,
  // as do paths without a "." and files no plug-in declares.  1 when media
  // entries were added (or the plug-in refused the file with a negative count).
  int add_path(const char* path);
  // Appends one item to `list`; with no title one is made from the tags or
  // the file name.  With `to_view` set and the list displayed, the view gets
  // the new line.  False when the path is empty or longer than 259 bytes.
  bool append_item(int list, std::string_view path, const char* title, bool to_view);
  // Removes the item at `index` of the displayed list (negative: the cursor
  // item).  Answers the line to select afterwards.
  int remove_item(int index);
  void clear_list(int list);
  void clear_all_lists();
  void swap_with_next(int k);
  void sort_by_title();
  void sort_by_path();
  void shuffle();
  void remove_duplicates();
  void copy_list_to(int dest, int src);

  // ---- lists
  void add_list_at_end();
  void delete_last_list();
  // Makes `index` (or, for -1, the selector's choice, else list 0) the
  // displayed list and has the view show it.
  void show_list(int index);
  // direction < 0: the previous list, > 0: the next one; nothing at the ends.
  void show_adjacent_list(int direction);

  // ---- the play control's cursor
  void take_selection();
  void take_position(int position);
  // Copies the playing list's cursor path into *out and records that item as
  // the playing item; 0 (and an empty text) when the playing list is empty.
  int take_cursor_path(std::string* out);
  int advance();
  void step_back();
  void cursor_to_last();
  void clear_advanced_flag();
  int next_non_empty_list();
  void set_playing_title(std::string_view title);

  int index_of_playing_list() const;
  // Position of the cursor in a list, -1 when it is empty.
  int index_of_cursor(int list) const;
  // The same for the playing and the displayed list, 0 when empty.
  int playing_cursor_index() const;
  int displayed_cursor_index() const;

 private:
  bool valid(int index) const { return index >= 0 && index < count_; }
  void append_node(Playlist& pl, Item* item);
  void remove_node(Playlist& pl, Item* item);
  void relink(Playlist& pl, const std::vector<Item*>& order);
  std::vector<Item*> items_of(const Playlist& pl) const;
  void sort_by(std::string Item::*field);
  void free_list(int index);

  Catalog& catalog_;
  View* view_;
  RandomSource random_;
  std::array<std::unique_ptr<Playlist>, kListSlots> lists_;
  int count_ = 0;
  int displayed_ = -1;
  int playing_ = -1;
};

// Makes "List %02d" with `number`.
std::string default_list_name(int number);

}  // namespace vx::playlist
