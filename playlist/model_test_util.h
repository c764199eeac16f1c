// Test doubles for the playlist: a catalog with a small extension table and
// tag titles, and a view that records every call the model makes.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "playlist/catalog.h"
#include "playlist/model.h"
#include "playlist/view.h"

namespace vx::playlist::fakes {

class FakeCatalog : public Catalog {
 public:
  // extension (lower case) -> track count the plug-in reports
  std::map<std::string, int32_t> tracks{{"mp3", 0}, {"wav", 0}};
  // path -> title from tags
  std::map<std::string, std::string> titles;
  int title_queries = 0;

  bool playable(const char* path) override { return find(path) != tracks.end(); }
  int count_subtracks(const char* path, int32_t* count) override {
    auto it = find(path);
    if (it == tracks.end()) return 0;
    *count = it->second;
    return kTrackMarker;
  }
  bool item_title(const char* path, char* out, size_t cap) override {
    ++title_queries;
    auto it = titles.find(path);
    if (it == titles.end() || cap == 0) return false;
    std::snprintf(out, cap, "%s", it->second.c_str());
    return true;
  }

 private:
  std::map<std::string, int32_t>::iterator find(const char* path) {
    const char* dot = vxk_path_last_dot(path);
    if (!dot) return tracks.end();
    std::string ext = dot + 1;
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tracks.find(ext);
  }
};

class RecordingView : public View {
 public:
  bool open = true;
  int selected = -1;
  int choice = -1;
  std::vector<std::string> calls;

  bool is_open() const override { return open; }
  int selected_line() const override { return selected; }
  int selector_choice() const override { return choice; }
  void append_line(const Item& item) override { calls.push_back("append " + item.path); }
  void refill() override { calls.push_back("refill"); }
  void remove_all_lines() override { calls.push_back("remove_all"); }
  void select_line(int line) override { calls.push_back("select " + std::to_string(line)); }
  void replace_line(int line, const Item& item) override {
    calls.push_back("replace " + std::to_string(line) + " " + item.title);
  }
  void add_list_name(int index, const char* name) override {
    calls.push_back("name " + std::to_string(index) + " " + name);
  }
  void remove_list_name(int index) override { calls.push_back("unname " + std::to_string(index)); }
  void reset_list_names() override { calls.push_back("reset_names"); }
  void show_list(int index) override { calls.push_back("show " + std::to_string(index)); }
};

// Paths of a list in ring order from the head.
inline std::vector<std::string> paths(const Playlist& pl) {
  std::vector<std::string> out;
  const Item* it = pl.head;
  for (int32_t i = 0; i < pl.count; ++i, it = it->next) out.push_back(it->path);
  return out;
}

inline std::vector<std::string> titles(const Playlist& pl) {
  std::vector<std::string> out;
  const Item* it = pl.head;
  for (int32_t i = 0; i < pl.count; ++i, it = it->next) out.push_back(it->title);
  return out;
}

// The ring is whole: next and prev agree and lead back to the head after count steps.
inline bool ring_ok(const Playlist& pl) {
  if (pl.count == 0) return !pl.head && !pl.cursor;
  const Item* it = pl.head;
  bool cursor_seen = false;
  for (int32_t i = 0; i < pl.count; ++i, it = it->next) {
    if (it->next->prev != it || it->prev->next != it) return false;
    cursor_seen |= it == pl.cursor;
  }
  return it == pl.head && cursor_seen;
}

}  // namespace vx::playlist::fakes
