// Windows: creation and destruction order, default processing, subclassing,
// sending and posting across threads, timers, geometry and window state.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/ui_test_util.h"

using namespace vxtest;

namespace {

class WindowTest : public UiTest {};

// A class whose WM_CREATE builds a control, as panes do.
vx_hwnd g_created_in_create = nullptr;
bool g_create_seen_before_return = false;
intptr_t pane_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  log().push_back({h, msg, wp, lp});
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<VxCreateStruct*>(lp);
    g_create_seen_before_return = cs->cx == 160 && cs->cy == 136 && std::string(cs->title) == "-DSP";
    g_created_in_create = vx_create_window(0, "BUTTON", "Reset", WS_CHILD | WS_VISIBLE, 80, 99, 64, 26, h, 0x2011, nullptr);
    return 0;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

intptr_t refuse_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_CREATE) return -1;
  return vx_def_window_proc(h, msg, wp, lp);
}

TEST_F(WindowTest, CreationDeliversCreateBeforeReturningThenSizeAndMove) {
  VxClass c{"PaneHost", pane_proc, 0, VX_BG_BTNFACE, nullptr, nullptr, nullptr};
  vx_register_class(&c);
  vx_hwnd pane = vx_create_window(0, "PaneHost", "-DSP", WS_POPUP | WS_VISIBLE, 5, 7, 160, 136, top, 0, nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(g_create_seen_before_return);
  ASSERT_EQ(vx_get_dlg_item(pane, 0x2011), g_created_in_create);
  EXPECT_EQ(vx_get_dlg_ctrl_id(g_created_in_create), 0x2011u);
  EXPECT_EQ(vx_get_parent(g_created_in_create), pane);
  EXPECT_EQ(vx_get_parent(pane), top);  // owner of a popup

  std::vector<uint32_t> order;
  for (const Msg& m : log())
    if (m.hwnd == pane && (m.msg == WM_CREATE || m.msg == WM_SIZE || m.msg == WM_MOVE)) order.push_back(m.msg);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], static_cast<uint32_t>(WM_CREATE));
  EXPECT_EQ(order[1], static_cast<uint32_t>(WM_SIZE));
  EXPECT_EQ(order[2], static_cast<uint32_t>(WM_MOVE));
  auto sizes = messages(WM_SIZE, pane);
  EXPECT_EQ(VX_LOWORD(sizes[0].lp), 160);
  EXPECT_EQ(VX_HIWORD(sizes[0].lp), 136);

  // A child's position is in its parent's client pixels.
  VxRect pr, cr;
  vx_get_window_rect(pane, &pr);
  vx_get_window_rect(g_created_in_create, &cr);
  EXPECT_EQ(cr.left - pr.left, 80);
  EXPECT_EQ(cr.top - pr.top, 99);
  EXPECT_EQ(cr.right - cr.left, 64);
  VxRect client;
  vx_get_client_rect(pane, &client);
  EXPECT_EQ(client.right, 160);
  EXPECT_EQ(client.bottom, 136);
  VxPoint p{3, 4};
  vx_client_to_screen(g_created_in_create, &p);
  EXPECT_EQ(p.x, pr.left + 83);
  vx_screen_to_client(pane, &p);
  EXPECT_EQ(p.x, 83);
  EXPECT_EQ(p.y, 103);
}

TEST_F(WindowTest, RefusedCreationAndUnknownClassReturnNull) {
  VxClass c{"Refuser", refuse_proc, 0, 0, nullptr, nullptr, nullptr};
  vx_register_class(&c);
  EXPECT_EQ(vx_create_window(0, "Refuser", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(vx_create_window(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(vx_register_class(&c), 0);  // the name is taken
  VxClass builtin{"button", refuse_proc, 0, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(vx_register_class(&builtin), 0);
}

TEST_F(WindowTest, DestroyTakesOwnedFirstThenParentBeforeChildren) {
  vx_hwnd owned = vx_create_window(0, "Rec", "owned", WS_POPUP, 0, 0, 50, 50, top, 0, nullptr);
  vx_hwnd kid = child("Rec", "kid", 0, 1, 1, 10, 10, 7);
  vx_hwnd grandkid = vx_create_window(0, "Rec", "", WS_CHILD, 0, 0, 5, 5, kid, 8, nullptr);
  log().clear();
  ASSERT_EQ(vx_destroy_window(top), 1);
  std::vector<std::pair<vx_hwnd, uint32_t>> seq;
  for (const Msg& m : log())
    if (m.msg == WM_DESTROY || m.msg == WM_NCDESTROY) seq.push_back({m.hwnd, m.msg});
  std::vector<std::pair<vx_hwnd, uint32_t>> want = {
      {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY},       {kid, WM_DESTROY},
      {grandkid, WM_DESTROY}, {grandkid, WM_NCDESTROY}, {kid, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(seq, want);
  EXPECT_FALSE(vx_is_window(top));
  EXPECT_FALSE(vx_is_window(kid));
  EXPECT_FALSE(vx_is_window(owned));
  // Calls on a destroyed window fail quietly.
  EXPECT_EQ(vx_send_message(kid, WM_USER, 0, 0), 0);
  EXPECT_EQ(vx_post_message(top, WM_USER, 0, 0), 0);
  EXPECT_EQ(vx_destroy_window(top), 0);
}

TEST_F(WindowTest, DefaultCloseDestroysAndProcedureMayRefuse) {
  vx_send_message(top, WM_CLOSE, 0, 0);
  EXPECT_FALSE(vx_is_window(top));

  vx_hwnd keep = vx_create_window(0, "Rec", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t, intptr_t, bool* handled) -> intptr_t {
    *handled = msg == WM_CLOSE;
    return 0;
  };
  vx_send_message(keep, WM_CLOSE, 0, 0);
  EXPECT_TRUE(vx_is_window(keep));
  hook() = nullptr;
  vx_destroy_window(keep);
}

// Subclassing: the new procedure sees messages first and passes some on.
vx_wndproc g_old_proc = nullptr;
int g_subclass_seen = 0;
intptr_t sub_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_USER + 1) {
    ++g_subclass_seen;
    return 42;  // swallowed
  }
  return vx_call_window_proc(g_old_proc, h, msg, wp, lp);
}

TEST_F(WindowTest, SubclassingInterceptsAndForwards) {
  g_old_proc = reinterpret_cast<vx_wndproc>(vx_set_window_long(top, GWLP_WNDPROC, reinterpret_cast<intptr_t>(sub_proc)));
  EXPECT_EQ(g_old_proc, rec_proc);
  EXPECT_EQ(vx_send_message(top, WM_USER + 1, 0, 0), 42);
  EXPECT_TRUE(messages(WM_USER + 1).empty());
  vx_send_message(top, WM_USER + 2, 5, 6);
  ASSERT_EQ(messages(WM_USER + 2).size(), 1u);
  EXPECT_EQ(g_subclass_seen, 1);
  EXPECT_EQ(vx_set_window_long(top, GWLP_USERDATA, 77), 0);
  EXPECT_EQ(vx_get_window_long(top, GWLP_USERDATA), 77);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheUiThreadAndNotAfterDestroy) {
  std::thread t([this] {
    for (int i = 0; i < 50; ++i) vx_post_message(top, WM_USER, i, 0);
  });
  t.join();
  EXPECT_TRUE(messages(WM_USER).empty());  // nothing runs before the loop does
  vx_pump(0);
  auto got = messages(WM_USER);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].wp, static_cast<uintptr_t>(i));

  vx_post_message(top, WM_USER + 5, 0, 0);
  vx_destroy_window(top);
  log().clear();
  vx_pump(0);
  EXPECT_TRUE(messages(WM_USER + 5).empty());
}

TEST_F(WindowTest, SendFromAnotherThreadWaitsForTheUiThread) {
  std::atomic<bool> done{false};
  std::atomic<intptr_t> result{0};
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t, bool* handled) -> intptr_t {
    if (msg != WM_USER + 9) return 0;
    *handled = true;
    return vx_is_ui_thread() ? static_cast<intptr_t>(wp) * 2 : -1;
  };
  std::thread t([&] {
    result = vx_send_message(top, WM_USER + 9, 21, 0);
    done = true;
  });
  for (int i = 0; i < 2000 && !done; ++i) vx_pump(1);
  t.join();
  EXPECT_EQ(result.load(), 42);
}

TEST_F(WindowTest, TimersTickOnTheUiThreadWithTheirIdUntilKilled) {
  static std::atomic<int> ticks{0}, off_thread{0};
  ticks = 0;
  off_thread = 0;
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t, bool*) -> intptr_t {
    if (msg == WM_TIMER && wp == 1024) {
      ++ticks;
      if (!vx_is_ui_thread()) ++off_thread;
    }
    return 0;
  };
  EXPECT_EQ(vx_set_timer(top, 1024, 10), 1024u);
  vx_set_timer(top, 1024, 10);  // the same id restarts, it does not add a second timer
  // At least 120 ms, and on until three ticks came (a loaded machine runs the
  // loop late): one 10 ms timer ticks at most once per 10 ms passed, a second
  // timer under the same id would tick twice as often.
  const auto t0 = std::chrono::steady_clock::now();
  auto passed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  while (passed_ms() < 120 || (ticks < 3 && passed_ms() < 10000)) vx_pump(10);
  const int seen = ticks;
  EXPECT_GE(seen, 3);
  EXPECT_LE(seen, passed_ms() / 10 + 2);
  EXPECT_EQ(off_thread.load(), 0);
  EXPECT_EQ(vx_kill_timer(top, 1024), 1);
  int after_kill = ticks;
  vx_pump(50);
  EXPECT_EQ(ticks.load(), after_kill);
  EXPECT_EQ(vx_kill_timer(top, 1024), 0);
}

// The playback thread invalidates the main window and sets a pane label's text
// while the UI thread paints; both must be queued to the UI thread.
TEST_F(WindowTest, InvalidateAndSetTextFromAnotherThreadAreQueued) {
  static std::atomic<int> paints{0};
  paints = 0;
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t, intptr_t, bool*) -> intptr_t {
    if (msg == WM_PAINT) ++paints;
    return 0;
  };
  vx_hwnd label = child("STATIC", "Clip 0", 0, 12, 75, 128, 22, 0x2003);
  vx_pump(20);
  int before = paints;
  std::atomic<bool> stop{false};
  std::thread player([&] {
    char text[32];
    for (int i = 1; i <= 200; ++i) {
      VxRect r{12, 32, 76, 60};
      vx_invalidate_rect(top, &r, 0);
      snprintf(text, sizeof text, "clip %d  ", i);
      vx_set_window_text(label, text);
      if (i % 50 == 0) std::this_thread::yield();
    }
    stop = true;
  });
  while (!stop) vx_pump(1);
  player.join();
  vx_pump(30);
  EXPECT_GT(paints.load(), before);
  EXPECT_EQ(text_of(label), "clip 200  ");
  // A label destroyed while texts are queued for it is simply skipped.
  std::thread late([&] { vx_set_window_text(label, "late"); });
  late.join();
  vx_destroy_window(label);
  vx_pump(10);
}

TEST_F(WindowTest, MouseMessagesCarryClientPointsAndDoubleClicksNeedTheClassStyle) {
  register_rec("RecNoDbl", 0);
  vx_hwnd plain = vx_create_window(0, "RecNoDbl", "", WS_POPUP | WS_VISIBLE, 0, 0, 160, 96, nullptr, 0, nullptr);
  for (vx_hwnd h : {top, plain}) {
    vx_test_mouse(h, WM_LBUTTONDOWN, 30, 10);
    vx_test_mouse(h, WM_LBUTTONUP, 30, 10);
    vx_test_mouse(h, WM_LBUTTONDBLCLK, 30, 10);
    vx_test_mouse(h, WM_MOUSEMOVE, -5, 200);
  }
  auto dbl = messages(WM_LBUTTONDBLCLK, top);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(VX_GET_X(dbl[0].lp), 30);
  EXPECT_EQ(VX_GET_Y(dbl[0].lp), 10);
  EXPECT_TRUE(messages(WM_LBUTTONDBLCLK, plain).empty());
  EXPECT_EQ(messages(WM_LBUTTONDOWN, plain).size(), 2u);
  auto moves = messages(WM_MOUSEMOVE, top);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(VX_GET_X(moves.back().lp), -5);  // signed
  vx_destroy_window(plain);
}

TEST_F(WindowTest, StateCallsFocusCaptureEnableShowMinimise) {
  vx_hwnd owned = vx_create_window(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, top, 0, nullptr);
  vx_hwnd edit = child("Edit", "", WS_BORDER, 0, 0, 80, 20, 3);
  EXPECT_EQ(vx_enable_window(top, 0), 0);
  EXPECT_FALSE(vx_is_window_enabled(top));
  EXPECT_FALSE(vx_is_window_enabled(edit));  // children go with their parent
  EXPECT_TRUE(vx_is_window_enabled(owned));  // owned windows stay usable
  EXPECT_EQ(messages(WM_ENABLE, top).size(), 1u);
  EXPECT_EQ(vx_enable_window(top, 1), 1);

  vx_set_capture(top);
  EXPECT_EQ(vx_get_capture(), top);
  vx_release_capture();
  EXPECT_EQ(vx_get_capture(), nullptr);

  vx_set_foreground_window(top);
  vx_set_focus(edit);
  vx_pump(5);
  EXPECT_EQ(vx_get_focus(), edit);

  EXPECT_EQ(vx_show_window(owned, SW_HIDE), 1);
  EXPECT_FALSE(vx_is_window_visible(owned));
  vx_show_window(owned, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(vx_is_window_visible(owned));
  vx_show_window(top, SW_MINIMIZE);
  EXPECT_TRUE(vx_is_iconic(top));
  vx_show_window(top, SW_RESTORE);
  EXPECT_FALSE(vx_is_iconic(top));
}

TEST_F(WindowTest, MoveSizeZOrderOpacityAndMetrics) {
  log().clear();
  vx_move_window(top, 40, 50, 288, 232, 1);
  auto pos = messages(WM_WINDOWPOSCHANGED, top);
  ASSERT_FALSE(pos.empty());
  auto* wp = reinterpret_cast<const VxWindowPos*>(pos.back().lp);
  (void)wp;  // valid only during the message
  EXPECT_EQ(VX_LOWORD(messages(WM_SIZE, top).back().lp), 288);
  EXPECT_EQ(VX_GET_X(messages(WM_MOVE, top).back().lp), 40);
  VxRect r;
  vx_get_window_rect(top, &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 232);

  vx_set_window_pos(top, VX_HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(vx_get_window_long(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(vx_is_window_visible(top));
  vx_get_window_rect(top, &r);
  EXPECT_EQ(r.left, 40);  // changing the z-order keeps the place
  vx_set_window_pos(top, VX_HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  vx_set_window_pos(top, VX_HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(vx_get_window_long(top, GWL_EXSTYLE) & WS_EX_TOPMOST);

  EXPECT_TRUE(vx_layered_available());
  vx_set_window_long(top, GWL_EXSTYLE, vx_get_window_long(top, GWL_EXSTYLE) | WS_EX_LAYERED);
  vx_set_layered_window_attributes(top, 0, 128, LWA_ALPHA);
  EXPECT_NEAR(vx_get_window_opacity(top), 128 / 255.0, 0.01);
  vx_set_window_long(top, GWL_EXSTYLE, vx_get_window_long(top, GWL_EXSTYLE) & ~WS_EX_LAYERED);
  EXPECT_NEAR(vx_get_window_opacity(top), 1.0, 0.01);

  vx_test_set_screen_size(1920, 1080);
  EXPECT_EQ(vx_get_system_metrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(vx_get_system_metrics(SM_CYSCREEN), 1080);
  vx_test_set_screen_size(0, 0);
  EXPECT_GT(vx_get_system_metrics(SM_CXSCREEN), 0);
  EXPECT_EQ(vx_get_system_metrics(SM_CYCAPTION), 19);
  EXPECT_EQ(vx_get_system_metrics(SM_CXSIZEFRAME), 0);
  EXPECT_EQ(vx_screen_bits_per_pixel(), 32);
}

TEST_F(WindowTest, TitleTextRoundTripsIncludingJapanese) {
  vx_set_window_text(top, "-Playlist 03");
  EXPECT_EQ(text_of(top), "-Playlist 03");
  vx_set_window_text(top, "ソフト情報");
  EXPECT_EQ(text_of(top), "ソフト情報");
  char small[5];
  vx_get_window_text(top, small, sizeof small);
  EXPECT_STREQ(small, "ソ");  // cut before a character that does not fit
}

}  // namespace

namespace {

class LoopTest : public UiTest {};

TEST_F(LoopTest, RunLoopHandlesPostedWorkUntilQuitFromAnotherThread) {
  std::thread t([this] {
    vx_post_message(top, WM_USER + 3, 1, 0);
    vx_quit(7);
    vx_post_message(top, WM_USER + 3, 2, 0);  // after the quit: waits for the next loop
  });
  t.join();
  EXPECT_EQ(vx_run_loop(), 7);
  auto got = messages(WM_USER + 3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wp, 1u);
  vx_pump(0);
  EXPECT_EQ(messages(WM_USER + 3).size(), 2u);
}

// A pane's "ok" button destroys the pane window from inside its click.
intptr_t ok_destroys_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_CREATE) {
    vx_create_window(0, "BUTTON", "ok", WS_CHILD | WS_VISIBLE, 130, 198, 72, 28, h, 0x4000, nullptr);
    vx_create_window(0, "Edit", "x", WS_CHILD | WS_VISIBLE, 10, 10, 72, 28, h, 0x4001, nullptr);
    return 0;
  }
  if (msg == WM_COMMAND && VX_LOWORD(wp) == 0x4000) {
    vx_destroy_window(h);
    return 0;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

TEST_F(LoopTest, WindowDestroyedFromItsOwnControlsClick) {
  VxClass c{"SelfCloser", ok_destroys_proc, 0, VX_BG_BTNFACE, nullptr, nullptr, nullptr};
  vx_register_class(&c);
  vx_hwnd pane = vx_create_window(0, "SelfCloser", "MP3 Plugin", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 30, 296, 256,
                                  top, 0, nullptr);
  vx_hwnd ok = vx_get_dlg_item(pane, 0x4000);
  vx_hwnd edit = vx_get_dlg_item(pane, 0x4001);
  ASSERT_NE(ok, nullptr);
  vx_test_click(ok);
  EXPECT_FALSE(vx_is_window(pane));
  EXPECT_FALSE(vx_is_window(ok));
  EXPECT_EQ(vx_test_click(ok), 0);
  EXPECT_EQ(vx_set_window_text(edit, "gone"), 0);
  vx_pump(5);
}

TEST_F(LoopTest, CursorsFollowTheWindow) {
  vx_cursor hand = vx_load_system_cursor(IDC_HAND);
  ASSERT_NE(hand, nullptr);
  EXPECT_NE(hand, vx_load_system_cursor(IDC_ARROW));
  vx_hwnd link = child("STATIC", "https://example.invalid/", SS_NOTIFY, 4, 80, 280, 20, 0x200);
  vx_set_window_cursor(link, hand);
  vx_set_window_cursor(link, nullptr);
  vx_set_capture(link);
  EXPECT_EQ(vx_set_cursor(hand), nullptr);  // the capture window gets it
  vx_release_capture();
  EXPECT_EQ(vx_load_cursor("no such resource"), nullptr);
}

}  // namespace

namespace {

class ActivationTest : public UiTest {};

TEST_F(ActivationTest, ActivationChangesReachBothWindowsAsNcActivate) {
  vx_hwnd other = vx_create_window(0, "Rec", "-Playlist", WS_POPUP | WS_VISIBLE, 200, 10, 100, 100, nullptr, 0, nullptr);
  vx_set_foreground_window(top);
  vx_pump(10);
  log().clear();
  vx_set_foreground_window(other);
  vx_pump(10);
  EXPECT_EQ(vx_get_active_window(), other);
  auto on = messages(WM_NCACTIVATE, other);
  auto off = messages(WM_NCACTIVATE, top);
  ASSERT_FALSE(on.empty());
  ASSERT_FALSE(off.empty());
  EXPECT_EQ(on.back().wp, 1u);
  EXPECT_EQ(off.back().wp, 0u);
  EXPECT_EQ(messages(WM_ACTIVATE, other).back().wp, static_cast<uintptr_t>(WA_ACTIVE));
  vx_destroy_window(other);
}

}  // namespace
