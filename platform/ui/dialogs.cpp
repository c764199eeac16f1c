// Message boxes, open/save/folder dialogs, dropped files and the desktop's
// "open" action.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/ui/ui_internal.h"

extern char** environ;

using namespace vxui;

namespace {

vx_message_box_hook g_mb_hook = nullptr;
void* g_mb_ctx = nullptr;
vx_file_dialog_hook g_fd_hook = nullptr;
void* g_fd_ctx = nullptr;
vx_folder_dialog_hook g_folder_hook = nullptr;
void* g_folder_ctx = nullptr;
vx_shell_hook g_shell_hook = nullptr;
void* g_shell_ctx = nullptr;

QWidget* owner_widget(vx_hwnd owner) {
  vx_window* w = live(owner);
  return w && w->widget ? w->widget->window() : nullptr;
}

// "Music (*.mp3)" style filters from description/pattern pairs ("*.mp3;*.wav").
QStringList parse_filter(const char* filter) {
  QStringList out;
  if (!filter) return out;
  const char* p = filter;
  while (*p) {
    QString desc = QString::fromUtf8(p);
    p += strlen(p) + 1;
    if (!*p) break;
    QString pattern = QString::fromUtf8(p);
    p += strlen(p) + 1;
    const QString patterns = pattern.split(';', Qt::SkipEmptyParts).join(' ');
    // A description that already names its pattern ("List Files(*.m3u)") is
    // shown as it stands instead of with the pattern twice; Qt reads the
    // patterns from the parentheses at its end either way.
    const QString named = "(" + pattern + ")";
    if (desc.endsWith(named)) out << desc.left(desc.size() - named.size()) + "(" + patterns + ")";
    else out << desc + " (" + patterns + ")";
  }
  return out;
}

struct ModalScope {
  ModalScope() { ++g_modal_depth; }
  ~ModalScope() { --g_modal_depth; }
};

int32_t run_file_dialog(VxFileDialog* dlg, bool save) {
  if (!dlg || !dlg->buffer || dlg->buffer_size == 0) return 0;
  dlg->needed = 0;
  if (g_fd_hook) return g_fd_hook(g_fd_ctx, save ? 1 : 0, dlg);
  QFileDialog fd(owner_widget(dlg->owner));
  fd.setOption(QFileDialog::DontUseNativeDialog, true);
  fd.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  fd.setFileMode(save ? QFileDialog::AnyFile
                      : (dlg->flags & VX_OFN_MULTI) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (save && !(dlg->flags & VX_OFN_OVERWRITEPROMPT)) fd.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dlg->title) fd.setWindowTitle(QString::fromUtf8(dlg->title));
  QStringList filters = parse_filter(dlg->filter);
  if (!filters.isEmpty()) {
    fd.setNameFilters(filters);
    uint32_t i = dlg->filter_index ? dlg->filter_index - 1 : 0;
    if (i < static_cast<uint32_t>(filters.size())) fd.selectNameFilter(filters[static_cast<int>(i)]);
  }
  if (dlg->initial_folder && *dlg->initial_folder) fd.setDirectory(QString::fromUtf8(dlg->initial_folder));
  if (dlg->buffer[0]) fd.selectFile(QString::fromUtf8(dlg->buffer));
  int result;
  {
    ModalScope modal;
    result = fd.exec();
  }
  if (result != QDialog::Accepted) return 0;
  QStringList files = fd.selectedFiles();
  if (files.isEmpty()) return 0;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  std::vector<const char*> ptrs;
  ptrs.reserve(paths.size());
  for (const auto& s : paths) ptrs.push_back(s.c_str());
  int idx = filters.indexOf(fd.selectedNameFilter());
  dlg->filter_index = idx >= 0 ? static_cast<uint32_t>(idx + 1) : dlg->filter_index;
  return vx_file_dialog_answer(dlg, ptrs.data(), static_cast<int32_t>(ptrs.size()));
}

// The files a typed answer names: one name, or several in double quotes; a
// relative name is in the dialog's current folder.
QStringList typed_answer(const QFileDialog* fd, const QString& text) {
  QStringList names;
  if (text.contains(u'"')) {
    const QStringList parts = text.split(u'"');
    for (int i = 1; i < parts.size(); i += 2) names << parts[i];
  } else {
    names << text;
  }
  QStringList paths;
  for (const QString& n : names) paths << QDir::cleanPath(fd->directory().absoluteFilePath(n));
  paths.sort();
  return paths;
}

}  // namespace

extern "C" {

int32_t vx_message_box(vx_hwnd owner, const char* text, const char* caption, uint32_t type) {
  if (g_mb_hook) return g_mb_hook(g_mb_ctx, owner, text ? text : "", caption ? caption : "", type);
  if (!qApp) return IDCANCEL;
  QMessageBox box(owner_widget(owner));
  box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
  box.setText(QString::fromUtf8(text ? text : ""));
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button {
    QMessageBox::StandardButton qt;
    int32_t answer;
  };
  std::vector<Button> buttons;
  switch (type & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.qt;
  box.setStandardButtons(set);
  box.setDefaultButton(buttons.front().qt);
  // Closing the box answers Cancel where there is one, else No, else OK.
  box.setEscapeButton(buttons.size() == 1 ? buttons.front().qt : buttons.back().qt);
  int r;
  {
    ModalScope modal;
    r = box.exec();
  }
  for (const Button& b : buttons)
    if (r == b.qt) return b.answer;
  return buttons.size() == 1 ? IDOK : buttons.back().answer;
}

int32_t vx_file_dialog_answer(VxFileDialog* dlg, const char* const* paths, int32_t count) {
  if (!dlg || !dlg->buffer || count <= 0 || !paths) return 0;
  std::string out;
  uint32_t offset;
  if (count == 1) {
    out = paths[0];
    size_t slash = out.rfind('/');
    offset = static_cast<uint32_t>(slash == std::string::npos ? 0 : slash + 1);
    out.push_back('\0');
  } else {
    std::string first = paths[0];
    size_t slash = first.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : first.substr(0, slash));
    out = folder;
    out.push_back('\0');
    offset = static_cast<uint32_t>(out.size());
    for (int32_t i = 0; i < count; ++i) {
      std::string p = paths[i];
      size_t s = p.rfind('/');
      out += s == std::string::npos ? p : p.substr(s + 1);
      out.push_back('\0');
    }
  }
  out.push_back('\0');  // the list ends with an empty name
  if (out.size() > dlg->buffer_size) {
    dlg->needed = static_cast<uint32_t>(out.size());
    dlg->buffer[0] = 0;
    return 0;
  }
  memcpy(dlg->buffer, out.data(), out.size());
  dlg->file_offset = offset;
  return 1;
}

int32_t vx_open_file_dialog(VxFileDialog* dlg) { return run_file_dialog(dlg, false); }
int32_t vx_save_file_dialog(VxFileDialog* dlg) { return run_file_dialog(dlg, true); }

int32_t vx_browse_for_folder(vx_hwnd owner, const char* title, const char* initial, char* path, int32_t size) {
  if (!path || size <= 0) return 0;
  path[0] = 0;
  if (g_folder_hook) return g_folder_hook(g_folder_ctx, title ? title : "", initial ? initial : "", path, size);
  QFileDialog fd(owner_widget(owner));
  fd.setOption(QFileDialog::DontUseNativeDialog, true);
  fd.setFileMode(QFileDialog::Directory);
  fd.setOption(QFileDialog::ShowDirsOnly, true);
  if (title) fd.setWindowTitle(QString::fromUtf8(title));
  if (initial && *initial) {
    QString dir = QString::fromUtf8(initial);
    fd.setDirectory(dir);
    fd.selectFile(dir);
  }
  int result;
  {
    ModalScope modal;
    result = fd.exec();
  }
  if (result != QDialog::Accepted || fd.selectedFiles().isEmpty()) return 0;
  QByteArray b = fd.selectedFiles().first().toUtf8();
  if (b.size() >= size) return 0;
  memcpy(path, b.constData(), b.size() + 1);
  return 1;
}

uint32_t vx_drag_query_file(vx_hdrop drop, uint32_t index, char* buffer, uint32_t size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  const std::string& p = drop->paths[index];
  if (!buffer) return static_cast<uint32_t>(p.size());
  if (size == 0) return 0;
  return static_cast<uint32_t>(copy_text(QString::fromStdString(p), buffer, static_cast<int>(size)));
}

int32_t vx_drag_query_point(vx_hdrop drop, VxPoint* point) {
  if (!drop || !point) return 0;
  *point = drop->point;
  return 1;
}

void vx_drag_finish(vx_hdrop) {}  // the list belongs to the message and goes with it

intptr_t vx_shell_open(vx_hwnd, const char* target) {
  if (!target || !*target) return 2;
  if (g_shell_hook) return g_shell_hook(g_shell_ctx, target);
  bool is_url = strstr(target, "://") != nullptr || strncmp(target, "mailto:", 7) == 0;
  struct stat st;
  if (!is_url && stat(target, &st) != 0) return 2;  // a missing file cannot be opened
  char name[] = "xdg-open";
  char* argv[] = {name, const_cast<char*>(target), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 31;
  // The handler runs on by itself; only its exit status is collected.
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
  return 42;
}

int32_t vx_test_answer_message_box(int32_t answer) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box) return 0;
  QMessageBox::StandardButton which = answer == IDYES ? QMessageBox::Yes
                                    : answer == IDNO ? QMessageBox::No
                                    : answer == IDCANCEL ? QMessageBox::Cancel
                                                         : QMessageBox::Ok;
  QAbstractButton* b = box->button(which);
  if (!b) return 0;
  b->click();
  return 1;
}

int32_t vx_test_answer_file_dialog(const char* name) {
  auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!fd || !fd->isVisible()) return 0;
  if (!name) {
    fd->reject();
    return 1;
  }
  // Typed into the name field, as a user does.  The dialog fills its views
  // asynchronously and may still select its start entry after the name was
  // typed, so the answer is given only once the dialog itself would answer
  // the typed files; until then the caller asks again (from its timer).
  const QString text = QString::fromUtf8(name);
  auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) {
    fd->selectFile(text);
  } else {
    for (auto* view : fd->findChildren<QAbstractItemView*>()) {
      if (view->selectionModel()) view->clearSelection();
    }
    edit->setText(text);
  }
  QStringList chosen;
  for (const QString& f : fd->selectedFiles()) chosen << QDir::cleanPath(f);
  chosen.sort();
  if (chosen != typed_answer(fd, text)) return 0;
  static_cast<QDialog*>(fd)->accept();  // as the Open button does
  return fd->isVisible() ? 0 : 1;         // still open: the dialog refused the name
}

int32_t vx_test_choose_file_filter(uint32_t index) {
  auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!fd) return 0;
  const QStringList filters = fd->nameFilters();
  if (index < 1 || index > static_cast<uint32_t>(filters.size())) return 0;
  // The type list of the dialog, chosen as a user does.
  if (auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    types->setCurrentIndex(static_cast<int>(index - 1));
    emit types->activated(static_cast<int>(index - 1));
  } else {
    fd->selectNameFilter(filters[static_cast<int>(index - 1)]);
  }
  return fd->selectedNameFilter() == filters[static_cast<int>(index - 1)] ? 1 : 0;
}

void vx_test_set_message_box_hook(vx_message_box_hook hook, void* ctx) {
  g_mb_hook = hook;
  g_mb_ctx = ctx;
}

void vx_test_set_file_dialog_hook(vx_file_dialog_hook hook, void* ctx) {
  g_fd_hook = hook;
  g_fd_ctx = ctx;
}

void vx_test_set_folder_dialog_hook(vx_folder_dialog_hook hook, void* ctx) {
  g_folder_hook = hook;
  g_folder_ctx = ctx;
}

void vx_test_set_shell_hook(vx_shell_hook hook, void* ctx) {
  g_shell_hook = hook;
  g_shell_ctx = ctx;
}

}  // extern "C"
