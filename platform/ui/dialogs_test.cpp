// Message boxes, file and folder dialogs, dropped files and the shell's open.
#include <sys/stat.h>

#include <set>
#include <string>

#include "platform/ui/ui_test_util.h"
#include "testing/fixtures.h"

using namespace vxtest;

namespace {

class DialogsTest : public UiTest {
 protected:
  void TearDown() override {
    vx_test_set_message_box_hook(nullptr, nullptr);
    vx_test_set_file_dialog_hook(nullptr, nullptr);
    vx_test_set_folder_dialog_hook(nullptr, nullptr);
    vx_test_set_shell_hook(nullptr, nullptr);
    UiTest::TearDown();
  }
};

struct BoxScript {
  std::vector<int32_t> answers;
  std::vector<std::string> seen;
};

int32_t scripted_box(void* ctx, vx_hwnd owner, const char* text, const char* caption, uint32_t type) {
  auto* s = static_cast<BoxScript*>(ctx);
  s->seen.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type) + "|" + (owner ? "owned" : "none"));
  int32_t a = s->answers.front();
  s->answers.erase(s->answers.begin());
  return a;
}

TEST_F(DialogsTest, ScriptedMessageBoxesReturnTheirAnswers) {
  BoxScript s{{IDYES, IDNO, IDOK}, {}};
  vx_test_set_message_box_hook(scripted_box, &s);
  EXPECT_EQ(vx_message_box(top, "Output is a file.  OK ?", "/music/a.mp3", MB_YESNO), IDYES);
  EXPECT_EQ(vx_message_box(top, "A file exists. Does it overwrite?", "/music/a.wav", MB_YESNO), IDNO);
  EXPECT_EQ(vx_message_box(nullptr, "Plugin version is not matching.", "/bin/x.vxi", MB_OK), IDOK);
  ASSERT_EQ(s.seen.size(), 3u);
  EXPECT_EQ(s.seen[0], "/music/a.mp3|Output is a file.  OK ?|4|owned");
  EXPECT_EQ(s.seen[2], "/bin/x.vxi|Plugin version is not matching.|0|none");
}

TEST_F(DialogsTest, RealMessageBoxIsModalAndAnswersTheButtonPressed) {
  static int answered = 0;
  answered = 0;
  static int32_t press = IDNO;
  hook() = [](vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t, bool* handled) -> intptr_t {
    if (msg != WM_TIMER || wp != 5) return 0;
    *handled = true;
    if (vx_test_answer_message_box(press)) {
      ++answered;
      vx_kill_timer(h, 5);
    }
    return 0;
  };
  struct Case {
    uint32_t type;
    int32_t press;
  };
  for (Case c : {Case{MB_YESNO, IDNO}, Case{MB_YESNO, IDYES}, Case{MB_OK | MB_ICONERROR, IDOK}}) {
    press = c.press;
    vx_set_timer(top, 5, 10);
    EXPECT_EQ(vx_message_box(top, "Can not open output file.", "/out/a.wav", c.type), c.press);
  }
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(vx_test_answer_message_box(IDOK), 0);  // none open
}

// The layer's own hooks answer the dialogs exactly as the real ones fill buffers.
struct FileScript {
  std::vector<const char*> paths;
  int kind = -1;
  std::string filter_first, initial;
  uint32_t filter_in = 0, filter_out = 0;
};

int32_t scripted_files(void* ctx, int32_t kind, VxFileDialog* dlg) {
  auto* s = static_cast<FileScript*>(ctx);
  s->kind = kind;
  s->filter_first = dlg->filter ? dlg->filter : "";
  s->initial = dlg->initial_folder ? dlg->initial_folder : "";
  s->filter_in = dlg->filter_index;
  if (s->paths.empty()) return 0;
  if (s->filter_out) dlg->filter_index = s->filter_out;
  return vx_file_dialog_answer(dlg, s->paths.data(), static_cast<int32_t>(s->paths.size()));
}

std::vector<std::string> split_answer(const char* buf) {
  std::vector<std::string> out;
  for (const char* p = buf; *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

TEST_F(DialogsTest, OpenDialogAnswersOnePathOrFolderAndNames) {
  FileScript s;
  vx_test_set_file_dialog_hook(scripted_files, &s);
  const char filter[] = "All (*.*)\0*.*\0MPEG (*.mp3)\0*.mp3;*.mp2\0";
  char buf[2048] = {};
  VxFileDialog d{top, filter, 1, "/music", nullptr, VX_OFN_MULTI, buf, sizeof buf, 0, 0};

  s.paths = {"/music/x.mp3"};
  ASSERT_EQ(vx_open_file_dialog(&d), 1);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.initial, "/music");
  EXPECT_EQ(s.filter_first, "All (*.*)");
  EXPECT_STREQ(buf, "/music/x.mp3");
  EXPECT_EQ(d.file_offset, 7u);  // within the first string: one file

  s.paths = {"/music/a.mp3", "/music/b c.mp3"};
  ASSERT_EQ(vx_open_file_dialog(&d), 1);
  EXPECT_EQ(split_answer(buf), (std::vector<std::string>{"/music", "a.mp3", "b c.mp3"}));
  EXPECT_EQ(d.file_offset, 7u);  // one past the folder's end: several files

  s.paths = {"/a.mp3", "/b.mp3"};
  ASSERT_EQ(vx_open_file_dialog(&d), 1);
  EXPECT_EQ(split_answer(buf), (std::vector<std::string>{"/", "a.mp3", "b.mp3"}));

  char tiny[8];
  VxFileDialog small{top, filter, 1, "", nullptr, 0, tiny, sizeof tiny, 0, 0};
  s.paths = {"/music/long name.mp3"};
  EXPECT_EQ(vx_open_file_dialog(&small), 0);
  EXPECT_EQ(small.needed, strlen("/music/long name.mp3") + 2);
  EXPECT_EQ(tiny[0], 0);

  s.paths.clear();  // cancelled
  EXPECT_EQ(vx_open_file_dialog(&d), 0);
}

TEST_F(DialogsTest, SaveDialogReportsNameAndFilterIndex) {
  FileScript s;
  s.paths = {"/out/list.m3u"};
  s.filter_out = 2;
  vx_test_set_file_dialog_hook(scripted_files, &s);
  char buf[260] = "list";
  VxFileDialog d{top, "M3U\0*.m3u\0Text\0*.txt\0", 1, "/out", nullptr, VX_OFN_OVERWRITEPROMPT, buf, sizeof buf, 0, 0};
  ASSERT_EQ(vx_save_file_dialog(&d), 1);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.filter_in, 1u);
  EXPECT_STREQ(buf, "/out/list.m3u");
  EXPECT_EQ(d.filter_index, 2u);
}

int32_t scripted_folder(void* ctx, const char* title, const char* initial, char* path, int32_t size) {
  auto* seen = static_cast<std::string*>(ctx);
  *seen = std::string(title) + "|" + initial;
  snprintf(path, size, "%s", "/music/new");
  return 1;
}

TEST_F(DialogsTest, FolderBrowsingPreselectsAndAnswers) {
  std::string seen;
  vx_test_set_folder_dialog_hook(scripted_folder, &seen);
  char path[260];
  EXPECT_EQ(vx_browse_for_folder(top, "Music Files Folder", "/music", path, sizeof path), 1);
  EXPECT_EQ(seen, "Music Files Folder|/music");
  EXPECT_STREQ(path, "/music/new");
}

TEST_F(DialogsTest, DroppedFilesArriveInDropOrder) {
  static std::vector<std::string> got;
  static uint32_t count, length;
  static std::string cut;
  got.clear();
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t, bool* handled) -> intptr_t {
    if (msg != WM_DROPFILES) return 0;
    auto drop = reinterpret_cast<vx_hdrop>(wp);
    count = vx_drag_query_file(drop, 0xFFFFFFFFu, nullptr, 0);
    for (uint32_t i = 0; i < count; ++i) {
      char buf[260];
      vx_drag_query_file(drop, i, buf, sizeof buf);
      got.push_back(buf);
    }
    length = vx_drag_query_file(drop, 1, nullptr, 0);
    char small[6];
    vx_drag_query_file(drop, 1, small, sizeof small);
    cut = small;
    vx_drag_finish(drop);
    *handled = true;
    return 0;
  };
  const char* files[] = {"/m/z.mp3", "/m/ä ö.wav", "/m/a.m3u"};
  EXPECT_EQ(vx_test_drop_files(top, files, 3, 5, 5), 0);  // no accept-files style: refused
  vx_hwnd main = vx_create_window(WS_EX_ACCEPTFILES, "Rec", "-PLAYER!", WS_POPUP | WS_VISIBLE, 0, 0, 160, 96, nullptr, 0, nullptr);
  EXPECT_EQ(vx_test_drop_files(main, files, 3, 5, 5), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(got, (std::vector<std::string>{"/m/z.mp3", "/m/ä ö.wav", "/m/a.m3u"}));
  EXPECT_EQ(length, strlen("/m/ä ö.wav"));
  EXPECT_EQ(cut, "/m/ä");  // cut before a character that does not fit
  vx_destroy_window(main);
}

intptr_t record_shell(void* ctx, const char* target) {
  *static_cast<std::string*>(ctx) = target;
  return 42;
}

TEST_F(DialogsTest, ShellOpenReportsMissingFilesAndCanBeRecorded) {
  EXPECT_LE(vx_shell_open(top, "/nonexistent/vxplay.chm"), 32);
  EXPECT_LE(vx_shell_open(top, ""), 32);
  std::string seen;
  vx_test_set_shell_hook(record_shell, &seen);
  EXPECT_GT(vx_shell_open(top, "https://example.invalid/"), 32);
  EXPECT_EQ(seen, "https://example.invalid/");
}

}  // namespace

namespace {

class RealDialogTest : public UiTest {};

// Types a name into the dialog once it is open (from a timer, as a user would).
const char* g_answer = nullptr;
int g_answered = 0;
intptr_t answer_on_timer(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t, bool* handled) {
  if (msg != WM_TIMER || wp != 9) return 0;
  *handled = true;
  if (vx_test_answer_file_dialog(g_answer)) {
    ++g_answered;
    vx_kill_timer(h, 9);
  }
  return 0;
}

TEST_F(RealDialogTest, OpenSaveAndFolderDialogsAnswerWhatWasChosen) {
  std::string dir = vxtest::temp_dir("dialogs");
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_TRUE(vxtest::write_file(dir + "/a.mp3", "x", 1));
  ASSERT_TRUE(vxtest::write_file(dir + "/b.mp3", "x", 1));
  hook() = answer_on_timer;
  g_answered = 0;

  char buf[4096] = {};
  VxFileDialog d{top, "MPEG\0*.mp3\0All\0*.*\0", 1, dir.c_str(), nullptr, VX_OFN_MULTI, buf, sizeof buf, 0, 0};
  g_answer = "\"a.mp3\" \"b.mp3\"";
  vx_set_timer(top, 9, 20);
  ASSERT_EQ(vx_open_file_dialog(&d), 1);
  auto parts = split_answer(buf);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], dir);
  EXPECT_EQ(std::set<std::string>(parts.begin() + 1, parts.end()), (std::set<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(d.file_offset, dir.size() + 1);

  buf[0] = 0;  // the buffer also holds the initial name
  g_answer = "a.mp3";
  vx_set_timer(top, 9, 20);
  ASSERT_EQ(vx_open_file_dialog(&d), 1);
  EXPECT_EQ(std::string(buf), dir + "/a.mp3");

  g_answer = nullptr;  // cancel
  vx_set_timer(top, 9, 20);
  EXPECT_EQ(vx_open_file_dialog(&d), 0);

  char save[512] = {};
  VxFileDialog s{top, "M3U\0*.m3u\0All\0*.*\0", 2, dir.c_str(), nullptr, 0, save, sizeof save, 0, 0};
  g_answer = "new.m3u";
  vx_set_timer(top, 9, 20);
  ASSERT_EQ(vx_save_file_dialog(&s), 1);
  EXPECT_EQ(std::string(save), dir + "/new.m3u");
  EXPECT_EQ(s.filter_index, 2u);  // the filter that was preselected and kept

  char folder[512];
  g_answer = sub.c_str();
  vx_set_timer(top, 9, 20);
  ASSERT_EQ(vx_browse_for_folder(top, "Music Files Folder", dir.c_str(), folder, sizeof folder), 1);
  EXPECT_EQ(std::string(folder), sub);
  EXPECT_EQ(g_answered, 5);
}

}  // namespace
