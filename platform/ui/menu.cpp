// Pop-up menus: a model of items (ids, texts, check marks, greyed items,
// separators, submenus) shown with a Qt menu only while it is tracked.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "platform/ui/ui_internal.h"

using namespace vxui;

// Keeps menus as plain trees of items and turns a tree into a real QMenu for the length of one
// tracking call. Items are addressed by position in the given menu or by command id through its
// submenus, and the functions that take either form share one lookup. A parent menu owns its
// attached submenus, so destroying the root frees the whole tree. Tracking copies texts and states
// into the QMenu, runs it modally, and hands the chosen id back either as the result or as a
// posted WM_COMMAND.
struct vx_menu_rec {
  struct Item {
    uint32_t flags = 0;  // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP, MFT_RADIOCHECK
    // Stays 0 for a submenu item, which is reached by position only.
    uint32_t id = 0;
    // Owned by this item while attached: destroying the menu or deleting the item frees it,
    // whereas removing the item does not.
    vx_menu sub = nullptr;
    std::string text;
  };
  std::vector<Item> items;
};

namespace {

// The flag is separate from the id because a pick of 0 is a valid request meaning "dismiss the
// menu".
uint32_t g_pick = 0;
bool g_pick_set = false;

constexpr uint32_t kStateBits = MF_CHECKED | MF_GRAYED | MF_DISABLED;

// Keeps only the bits that describe an item, so addressing bits such as MF_BYPOSITION are never
// stored. The integer argument is a menu handle under MF_POPUP and a command id otherwise.
vx_menu_rec::Item make_item(uint32_t flags, uintptr_t id_or_sub, const char* text) {
  vx_menu_rec::Item it;
  it.flags = flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MFT_RADIOCHECK);
  if (flags & MF_POPUP) it.sub = reinterpret_cast<vx_menu>(id_or_sub);
  else it.id = static_cast<uint32_t>(id_or_sub);
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  return it;
}

// Finds an item by command (searching submenus) or by position.
bool locate(vx_menu m, uint32_t item, uint32_t flags, vx_menu* owner, size_t* index) {
  // Also ends the recursion for a submenu item whose handle is null.
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    // Positions count within this menu alone and include separators and submenus; owner and index
    // are left untouched on failure.
    if (item >= m->items.size()) return false;
    *owner = m;
    *index = item;
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const auto& it = m->items[i];
    // Separators are skipped because they usually carry id 0 and would otherwise match a search
    // for command 0.
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      *owner = m;
      *index = i;
      return true;
    }
    // Depth first in item order, so with duplicate ids the earliest one wins, even if it sits in a
    // submenu ahead of a direct item.
    if ((it.flags & MF_POPUP) && locate(it.sub, item, flags, owner, index)) return true;
  }
  return false;
}

QString menu_text(const std::string& t) {
  // Windows-style "text\tshortcut": Qt shows the part after a tab right-aligned too.
  return QString::fromUtf8(t.c_str());
}

// Recurses with the same chosen and top, so a choice at any depth writes one variable and closes
// the outermost menu. The variable behind chosen must stay alive while the menu runs.
void build(QMenu* qm, vx_menu m, uint32_t* chosen, QMenu* top) {
  QActionGroup* radio = nullptr;  // one group of radio items per menu
  for (const auto& it : m->items) {
    if (it.flags & MF_SEPARATOR) {
      qm->addSeparator();
      continue;
    }
    bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
    if (it.flags & MF_POPUP) {
      QMenu* sub = qm->addMenu(menu_text(it.text));
      sub->setEnabled(enabled);
      if (it.sub) build(sub, it.sub, chosen, top);
      continue;
    }
    QAction* a = qm->addAction(menu_text(it.text));
    a->setEnabled(enabled);
    if (it.flags & MFT_RADIOCHECK) {
      // Shown as a radio button whether chosen or not.
      if (!radio) {
        radio = new QActionGroup(qm);
        radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
      }
      a->setCheckable(true);
      a->setChecked((it.flags & MF_CHECKED) != 0);
      radio->addAction(a);
    } else if (it.flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    // The id is also kept as action data, which is what find_action looks for.
    a->setData(it.id);
    uint32_t id = it.id;
    // The id is captured by value, so the handler does not depend on the model. Closing top
    // explicitly ends exec() for a programmatic trigger() too, which does not close a menu by
    // itself.
    QObject::connect(a, &QAction::triggered, [chosen, id, top] {
      *chosen = id;
      top->close();
    });
  }
}

QAction* find_action(QMenu* m, uint32_t id) {
  for (QAction* a : m->actions()) {
    if (a->menu()) {
      if (QAction* f = find_action(a->menu(), id)) return f;
    } else if (!a->isSeparator() && a->data().isValid() && a->data().toUInt() == id) {
      return a;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

vx_menu vx_create_popup_menu(void) { return new vx_menu_rec; }

void vx_destroy_menu(vx_menu menu) {
  if (!menu) return;
  for (auto& it : menu->items)
    if (it.flags & MF_POPUP) vx_destroy_menu(it.sub);
  // The submenus are already gone here, so a handle to an attached submenu must not be destroyed
  // separately or attached to two parents.
  delete menu;
}

int32_t vx_append_menu(vx_menu menu, uint32_t flags, uintptr_t id_or_submenu, const char* text) {
  if (!menu) return 0;
  menu->items.push_back(make_item(flags, id_or_submenu, text));
  return 1;
}

int32_t vx_insert_menu(vx_menu menu, uint32_t position, uint32_t flags, uintptr_t id_or_submenu, const char* text) {
  if (!menu) return 0;
  // Without MF_BYPOSITION this argument is a command id: the new item goes in front of that
  // command, in whichever submenu holds it, or at the end of this menu if it is not found.
  size_t at = position;
  if (!(flags & MF_BYPOSITION)) {
    vx_menu owner = nullptr;
    size_t index = 0;
    if (locate(menu, position, 0, &owner, &index)) {
      owner->items.insert(owner->items.begin() + index, make_item(flags, id_or_submenu, text));
      return 1;
    }
    at = menu->items.size();
  }
  // A position past the end appends: 10 in a menu of 3 items becomes 3.
  at = std::min(at, menu->items.size());
  menu->items.insert(menu->items.begin() + at, make_item(flags, id_or_submenu, text));
  return 1;
}

int32_t vx_modify_menu(vx_menu menu, uint32_t item, uint32_t flags, uintptr_t id_or_submenu, const char* text) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return 0;
  auto& it = owner->items[index];
  if ((it.flags & MF_POPUP) && !(flags & MF_POPUP)) {
    // Renaming a submenu keeps it; other changes replace the item.
    if (!(flags & MF_SEPARATOR)) {
      it.text = text ? text : "";
      // The state bits are replaced, not merged, so a check or grey bit absent from flags is
      // cleared; MF_POPUP stays.
      it.flags = (it.flags & ~kStateBits) | (flags & kStateBits);
      return 1;
    }
    // Only a change into a separator gets here, and the submenu would have no owner once the item
    // is overwritten.
    vx_destroy_menu(it.sub);
  }
  it = make_item(flags, id_or_submenu, text);
  return 1;
}

int32_t vx_delete_menu(vx_menu menu, uint32_t item, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return 0;
  if (owner->items[index].flags & MF_POPUP) vx_destroy_menu(owner->items[index].sub);
  owner->items.erase(owner->items.begin() + index);
  return 1;
}

// Detaches without destroying: a submenu in the removed item lives on and belongs to the caller
// again, unlike in vx_delete_menu.
int32_t vx_remove_menu(vx_menu menu, uint32_t item, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return 0;
  owner->items.erase(owner->items.begin() + index);
  return 1;
}

uint32_t vx_check_menu_item(vx_menu menu, uint32_t item, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return VX_MENU_NOT_FOUND;
  auto& it = owner->items[index];
  uint32_t old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

uint32_t vx_enable_menu_item(vx_menu menu, uint32_t item, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return VX_MENU_NOT_FOUND;
  auto& it = owner->items[index];
  uint32_t old = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so passing neither enables the item.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

uint32_t vx_get_menu_state(vx_menu menu, uint32_t item, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return VX_MENU_NOT_FOUND;
  const auto& it = owner->items[index];
  uint32_t s = it.flags & (kStateBits | MF_SEPARATOR | MF_POPUP);
  if (!(it.flags & MF_POPUP)) s |= it.flags & MFT_RADIOCHECK;
  // The item count of a submenu sits from bit 8 up, so 3 items add 0x300. The radio bit is
  // reported for other items only, to keep it from mixing with that count.
  if (it.flags & MF_POPUP) s |= static_cast<uint32_t>(it.sub ? it.sub->items.size() : 0) << 8;
  return s;
}

int32_t vx_get_menu_item_count(vx_menu menu) { return menu ? static_cast<int32_t>(menu->items.size()) : -1; }

uint32_t vx_get_menu_item_id(vx_menu menu, int32_t position) {
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return VX_MENU_NOT_FOUND;
  const auto& it = menu->items[position];
  return (it.flags & MF_POPUP) ? VX_MENU_NOT_FOUND : it.id;
}

vx_menu vx_get_sub_menu(vx_menu menu, int32_t position) {
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  const auto& it = menu->items[position];
  return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

int32_t vx_get_menu_string(vx_menu menu, uint32_t item, char* buffer, int32_t size, uint32_t flags) {
  vx_menu owner = nullptr;
  size_t index = 0;
  if (!locate(menu, item, flags, &owner, &index)) return 0;
  const std::string& t = owner->items[index].text;
  // A null buffer asks for the length, counted in UTF-8 bytes without a terminator.
  if (!buffer) return static_cast<int32_t>(t.size());
  return copy_text(QString::fromStdString(t), buffer, size);
}

int32_t vx_track_popup_menu(vx_menu menu, uint32_t flags, int32_t x, int32_t y, vx_hwnd owner) {
  if (!menu || !on_ui_thread()) return 0;
  vx_window* ow = live(owner);
  QMenu qm(ow && ow->widget ? ow->widget->window() : nullptr);
  uint32_t chosen = 0;
  build(&qm, menu, &chosen, &qm);
  if (g_pick_set) {
    // Automation: choose the item (or dismiss) as soon as the menu is up.
    uint32_t pick = g_pick;
    // Cleared before the menu runs, so one request serves one tracking call.
    g_pick_set = false;
    // The timer fires inside the event loop of exec(), when the menu is already up; triggering
    // before exec() would leave nothing to close.
    QTimer::singleShot(0, &qm, [&qm, pick] {
      QAction* a = pick ? find_action(&qm, pick) : nullptr;
      if (a && a->isEnabled()) a->trigger();
      else qm.close();
    });
  }
  ++g_modal_depth;
  qm.exec(point_to_qt(x, y).toPoint());  // the screen point in window pixels
  --g_modal_depth;
  // The id itself is the result and nothing is posted; 0 means dismissed, so an item with id 0
  // cannot be told from that.
  if (flags & TPM_RETURNCMD) return static_cast<int32_t>(chosen);
  // The owner is looked up again because it may have been destroyed while exec() ran its nested
  // loop.
  if (chosen && live(owner)) vx_post_message(owner, WM_COMMAND, VX_MAKEWPARAM(chosen, 0), 0);
  return chosen ? 1 : 0;
}

void vx_test_pick_menu(uint32_t id) {
  g_pick = id;
  g_pick_set = true;
}

}  // extern "C"
