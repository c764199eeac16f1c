#include "playlist/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/kernel/vxkernel.h"
#include "playlist/list_files.h"
#include "playlist/mbtext.h"
#include "plugin/text.h"

namespace vx::playlist {

namespace {
View g_closed_view;  // what the model talks to while no window is attached
}

std::string default_list_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "List %02d", number);
  return name;
}

Item* Playlist::at(int32_t pos) const {
  if (pos < 0 || pos >= count) return nullptr;
  Item* it = head;
  // Walk from the nearer end of the ring.
  if (pos <= count / 2) {
    while (pos--) it = it->next;
  } else {
    for (int32_t back = count - pos; back--;) it = it->prev;
  }
  return it;
}

int32_t Playlist::position_of(const Item* item) const {
  const Item* it = head;
  for (int32_t i = 0; i < count; ++i, it = it->next)
    if (it == item) return i;
  return -1;
}

Model::Model(Catalog& catalog, View* view) : catalog_(catalog), view_(view ? view : &g_closed_view) {}

Model::~Model() {
  for (int i = count_ - 1; i >= 0; --i) free_list(i);
}

void Model::set_view(View* view) { view_ = view ? view : &g_closed_view; }

void Model::set_displayed(int index) {
  if (valid(index)) displayed_ = index;
}

void Model::set_playing(int index) {
  if (valid(index)) playing_ = index;
}

void Model::set_list_name(int index, std::string_view name) {
  if (!valid(index)) return;
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  lists_[index]->name = cut_text(name, kNameMax);
}

// ---- the table -------------------------------------------------------------

void Model::free_list(int index) {
  Playlist& pl = *lists_[index];
  Item* it = pl.head;
  for (int32_t i = 0; i < pl.count; ++i) {
    Item* next = it->next;
    delete it;
    it = next;
  }
  lists_[index].reset();
}

int Model::set_list_count(int n) {
  n = std::clamp(n, 0, kMaxLists);
  const int result = displayed_ >= n && displayed_ < count_ ? 0 : 1;
  while (count_ < n) lists_[count_++] = std::make_unique<Playlist>();
  while (count_ > n) {
    int last = --count_;
    clear_list(last);
    free_list(last);
  }
  if (count_ == 0) {
    displayed_ = playing_ = -1;
    return result;
  }
  if (displayed_ < 0) displayed_ = 0;
  if (displayed_ >= count_) displayed_ = count_ - 1;
  if (playing_ < 0 || playing_ >= count_) playing_ = displayed_;
  return result;
}

void Model::make_default_lists() {
  set_list_count(0);
  set_list_count(kDefaultLists);
  for (int i = 0; i < kDefaultLists; ++i) lists_[i]->name = default_list_name(i + 1);
  displayed_ = playing_ = 0;
}

// ---- start and exit ----------------------------------------------------------

void Model::load_lists_at_start(uint32_t saved_list, uint32_t saved_item, const std::string& store_path) {
  const std::string path = store_path.empty() ? default_store_path() : store_path;
  if (read_store(*this, path) != StoreRead::kUsed) make_default_lists();
  int index = saved_list < static_cast<uint32_t>(count_) ? static_cast<int>(saved_list) : 0;
  displayed_ = playing_ = index;
  Playlist& pl = *lists_[index];
  if (pl.count > 0) pl.cursor = pl.at(static_cast<int32_t>(saved_item % static_cast<uint32_t>(pl.count)));
}

int Model::save_lists_at_exit(const std::string& store_path) {
  int written = count_ > 0 ? write_store(*this, store_path.empty() ? default_store_path() : store_path) : 0;
  set_list_count(0);
  return written;
}

// ---- items -----------------------------------------------------------------------

int Model::add_path(const char* path) {
  if (!path || count_ == 0) return 0;
  if (open_list_file(*this, path) != 0) return 0;  // a list file, or no extension at all
  int32_t tracks = 0;
  if (!catalog_.count_subtracks(path, &tracks)) return 0;
  if (tracks < 0) return 1;
  if (tracks == 0) return append_item(displayed_, path, nullptr, true) ? 1 : 0;
  // Three digits address at most 999 tracks; a longer number would be read
  // back as another track of another file name.
  tracks = std::min(tracks, kMaxTracks);
  bool added = false;
  std::string entry;
  for (int32_t t = 1; t <= tracks; ++t) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%c%03d", kTrackMarker, static_cast<int>(t));
    entry.assign(prefix).append(path);
    added |= append_item(displayed_, entry, nullptr, true);
  }
  return added ? 1 : 0;
}

void Model::append_node(Playlist& pl, Item* item) {
  if (!pl.head) {
    item->prev = item->next = item;
    pl.head = pl.cursor = item;
  } else {
    Item* last = pl.head->prev;
    item->prev = last;
    item->next = pl.head;
    last->next = item;
    pl.head->prev = item;
  }
  ++pl.count;
}

bool Model::append_item(int list, std::string_view path, const char* title, bool to_view) {
  if (!valid(list) || path.empty() || path.size() > kTextMax) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  Playlist& pl = *lists_[list];
  if (pl.count == INT32_MAX) return false;
  auto item = std::make_unique<Item>();
  item->path.assign(path);
  if (title) {
    item->title = cut_text(title, kTextMax);
  } else {
    char made[kTextMax + 1];
    if (catalog_.item_title(item->path.c_str(), made, sizeof made)) {
      made[kTextMax] = '\0';
      item->title = cut_text(made, kTextMax);
    } else {
      item->title = vx::text::file_name_of(item->path.c_str());
    }
  }
  Item* raw = item.release();
  append_node(pl, raw);
  if (to_view && list == displayed_) view_->append_line(*raw);
  return true;
}

void Model::remove_node(Playlist& pl, Item* item) {
  if (pl.count == 1) {
    pl.head = pl.cursor = nullptr;
  } else {
    item->prev->next = item->next;
    item->next->prev = item->prev;
    if (pl.head == item) pl.head = item->next;
    if (pl.playing == item) {
      pl.removed_path = item->path;
      pl.cursor = item->next;
    } else if (pl.cursor == item) {
      pl.cursor = item->next;
    }
  }
  if (pl.playing == item) pl.playing = nullptr;
  delete item;
  --pl.count;
}

int Model::remove_item(int index) {
  if (count_ == 0) return 0;
  Playlist& pl = displayed();
  if (pl.count < 1 || index >= pl.count) return 0;
  if (pl.count == 1) {
    remove_node(pl, pl.head);
    return 0;
  }
  Item* item;
  int result;
  if (index >= 0) {
    item = pl.at(index);
    result = index;
  } else {
    item = pl.cursor;
    result = pl.position_of(item);
  }
  remove_node(pl, item);
  return result == pl.count ? pl.count - 1 : result;
}

void Model::clear_list(int list) {
  if (!valid(list)) return;
  Playlist& pl = *lists_[list];
  // Removing from position 0 one by one, as Remove item would.
  while (pl.count > 0) remove_node(pl, pl.head);
}

void Model::clear_all_lists() {
  for (int i = 0; i < count_; ++i) clear_list(i);
}

void Model::swap_with_next(int k) {
  if (count_ == 0) return;
  Playlist& pl = displayed();
  if (k < 0 || k > pl.count - 2) return;
  Item* a = pl.at(k);
  Item* b = a->next;
  if (pl.count == 2) {
    // In a ring of two, exchanging the pair only moves the head.
    pl.head = pl.head->next;
    return;
  }
  Item* before = a->prev;
  Item* after = b->next;
  before->next = b;
  b->prev = before;
  b->next = a;
  a->prev = b;
  a->next = after;
  after->prev = a;
  if (pl.head == a) pl.head = b;
}

std::vector<Item*> Model::items_of(const Playlist& pl) const {
  std::vector<Item*> items;
  items.reserve(static_cast<size_t>(pl.count));
  Item* it = pl.head;
  for (int32_t i = 0; i < pl.count; ++i, it = it->next) items.push_back(it);
  return items;
}

void Model::relink(Playlist& pl, const std::vector<Item*>& order) {
  const size_t n = order.size();
  for (size_t i = 0; i < n; ++i) {
    order[i]->next = order[(i + 1) % n];
    order[i]->prev = order[(i + n - 1) % n];
  }
  pl.head = n ? order[0] : nullptr;
}

// The order of an adjacent-exchange sort that swaps only when the first
// compares greater under the locale's collation: a stable sort.  Collation
// keys are made once so that sorting costs n log n plain compares.
void Model::sort_by(std::string Item::*field) {
  if (count_ == 0) return;
  Playlist& pl = displayed();
  if (pl.count < 2) return;
  std::vector<Item*> items = items_of(pl);
  std::vector<std::string> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& text = items[i]->*field;
    size_t need = std::strxfrm(nullptr, text.c_str(), 0);
    keys[i].resize(need + 1);
    std::strxfrm(keys[i].data(), text.c_str(), need + 1);
    keys[i].resize(need);
  }
  std::vector<uint32_t> order(items.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
  std::vector<Item*> sorted(items.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = items[order[i]];
  relink(pl, sorted);
  view_->refill();
}

void Model::sort_by_title() { sort_by(&Item::title); }
void Model::sort_by_path() { sort_by(&Item::path); }

void Model::shuffle() {
  if (count_ == 0) return;
  Playlist& pl = displayed();
  if (pl.count < 2) return;
  std::vector<Item*> a = items_of(pl);
  // j is drawn below i, never i itself: every item leaves its place and the
  // permutation is a single cycle.
  for (size_t i = 1; i < a.size(); ++i) {
    size_t j = random_.next() % i;
    std::swap(a[i], a[j]);
  }
  relink(pl, a);
  view_->refill();
}

// Keeps the first occurrence of each path (byte for byte, so case matters)
// and removes the later ones with the rules of Remove item.  The removals
// happen in ring order rather than grouped by first occurrence; the cursor
// ends on the same item either way, since each removal only moves it to the
// next item still present.
void Model::remove_duplicates() {
  if (count_ == 0) return;
  Playlist& pl = displayed();
  if (pl.count >= 2) {
    std::vector<Item*> items = items_of(pl);
    std::unordered_set<std::string_view> seen;
    seen.reserve(items.size());
    for (Item* it : items) {
      if (!seen.insert(it->path).second) remove_node(pl, it);
    }
  }
  view_->refill();
}

void Model::copy_list_to(int dest, int src) {
  if (!valid(dest) || !valid(src) || dest == src) return;
  const Playlist& from = *lists_[src];
  const Item* it = from.head;
  for (int32_t i = 0; i < from.count; ++i, it = it->next)
    append_item(dest, it->path, it->title.empty() ? nullptr : it->title.c_str(), true);
}

// ---- lists -------------------------------------------------------------------------

void Model::add_list_at_end() {
  if (count_ >= kMaxLists) return;
  set_list_count(count_ + 1);
  int last = count_ - 1;
  lists_[last]->name = default_list_name(count_);
  view_->add_list_name(last, lists_[last]->name.c_str());
  show_list(last);
}

void Model::delete_last_list() {
  if (count_ <= kMinLists) return;
  const int last = count_ - 1;
  const bool was_displayed = displayed_ == last;
  const bool was_playing = playing_ == last;
  clear_list(last);
  free_list(last);
  --count_;
  view_->remove_list_name(last);
  if (was_displayed) show_list(count_ - 1);
  // The playing list must exist: it follows the displayed list.
  if (was_playing) playing_ = displayed_;
}

void Model::show_list(int index) {
  if (index < 0) index = view_->selector_choice();
  if (index < 0) index = 0;
  if (!valid(index)) return;
  displayed_ = index;
  view_->show_list(index);
}

void Model::show_adjacent_list(int direction) {
  if (count_ == 0) return;
  if (direction < 0 && displayed_ >= 1) show_list(displayed_ - 1);
  if (direction > 0 && displayed_ <= count_ - 2) show_list(displayed_ + 1);
}

// ---- the play control's cursor ------------------------------------------------------

void Model::take_selection() {
  if (count_ == 0 || !view_->is_open()) return;
  playing_ = displayed_;
  Playlist& pl = displayed();
  if (Item* it = pl.at(view_->selected_line())) pl.cursor = it;
}

void Model::take_position(int position) {
  if (count_ == 0) return;
  playing().removed_path.clear();
  playing_ = displayed_;
  Playlist& pl = playing();
  if (Item* it = pl.at(position)) pl.cursor = it;
  pl.removed_path.clear();
}

int Model::take_cursor_path(std::string* out) {
  if (out) out->clear();
  if (count_ == 0) return 0;
  Playlist& pl = playing();
  if (pl.count == 0) return 0;
  if (out) *out = pl.cursor->path;
  pl.playing = pl.cursor;
  if (playing_ == displayed_) view_->select_line(pl.position_of(pl.cursor));
  return 1;
}

int Model::advance() {
  if (count_ == 0) return 0;
  Playlist& pl = playing();
  if (pl.count == 0) return 0;
  if (pl.advanced())
    pl.removed_path.clear();  // the cursor already names the removed item's successor
  else
    pl.cursor = pl.cursor->next;
  return pl.cursor == pl.head ? 0 : 1;
}

void Model::step_back() {
  if (count_ == 0) return;
  Playlist& pl = playing();
  if (pl.count == 0) return;
  pl.cursor = pl.cursor->prev;
  pl.removed_path.clear();
}

void Model::cursor_to_last() {
  if (count_ == 0) return;
  Playlist& pl = playing();
  if (pl.head) pl.cursor = pl.head->prev;
}

void Model::clear_advanced_flag() {
  if (count_ > 0) playing().removed_path.clear();
}

int Model::next_non_empty_list() {
  if (count_ == 0 || !valid(playing_)) return 0;
  for (int step = 1; step <= count_; ++step) {
    int index = (playing_ + step) % count_;
    Playlist& pl = *lists_[index];
    if (pl.count > 0) {
      playing_ = index;
      pl.cursor = pl.head;
      return 1;
    }
  }
  return 0;
}

void Model::set_playing_title(std::string_view title) {
  if (count_ == 0 || !view_->is_open()) return;
  Playlist& pl = playing();
  if (pl.count == 0) return;
  std::string text = cut_text(title.substr(0, std::min(title.find('\0'), title.size())), kTextMax);
  if (text == pl.cursor->title) return;
  pl.cursor->title = std::move(text);
  if (playing_ == displayed_) {
    int line = pl.position_of(pl.cursor);
    view_->replace_line(line, *pl.cursor);
    view_->select_line(line);
  }
}

int Model::index_of_playing_list() const {
  if (count_ == 0) return 0;
  return valid(playing_) ? playing_ : count_;
}

int Model::index_of_cursor(int list) const {
  if (!valid(list)) return -1;
  const Playlist& pl = *lists_[list];
  return pl.count ? pl.position_of(pl.cursor) : -1;
}

int Model::playing_cursor_index() const { return std::max(index_of_cursor(playing_), 0); }
int Model::displayed_cursor_index() const { return std::max(index_of_cursor(displayed_), 0); }

}  // namespace vx::playlist
