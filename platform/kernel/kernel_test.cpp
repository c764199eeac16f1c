/*
 * Runs the platform layer's C calls on real files, folders, modules, threads and text, and
 * compares what they return or leave on disk with known values. Each file or folder test works in
 * its own folder from temp_dir, so its entry counts cover only what that test created. Calls that
 * take a callback get a captureless lambda, and its state travels through the void* argument. The
 * code page and the program folder outlast a call, so a test that sets one passes nullptr at its
 * end to drop the setting before later tests run.
 */
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

namespace {

TEST(KernelFiles, OpenReadSeekSizeAndRefusals) {
  std::string dir = vxtest::temp_dir("files");
  std::string path = dir + "/a.bin";
  ASSERT_TRUE(vxtest::write_file(path, "0123456789", 10));

  EXPECT_EQ(vxk_file_open_read((dir + "/missing").c_str()), nullptr);
  EXPECT_EQ(vxk_file_open_read(dir.c_str()), nullptr) << "a folder is not a readable file";

  vxk_file* f = vxk_file_open_read(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vxk_file_size(f), 10u);
  char buf[16] = {};
  EXPECT_EQ(vxk_file_read(f, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // The offset counts from the start of the file: 8 of 10 bytes leaves 2, so the 16-byte request
  // below comes back short with 2, not as a failure.
  EXPECT_EQ(vxk_file_seek(f, 8), 1);
  EXPECT_EQ(vxk_file_read(f, buf, 16), 2u);
  EXPECT_EQ(vxk_file_read(f, buf, 16), 0u) << "reading at the end gives nothing";
  vxk_file_close(f);
  // Closing null must do nothing, so callers may close without testing the handle first.
  vxk_file_close(nullptr);

  vxk_file* w = vxk_file_create(path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(vxk_file_write(w, "xy", 2), 2u);
  vxk_file_close(w);
  EXPECT_EQ(vxtest::read_file(path).size(), 2u) << "create truncates";
  EXPECT_EQ(vxk_file_create_new(path.c_str()), nullptr) << "create-new refuses an existing file";
}

TEST(KernelFiles, SixtyFourBitSizeAndSeek) {
  std::string path = vxtest::temp_dir("big") + "/sparse.bin";
  vxk_file* w = vxk_file_create(path.c_str());
  ASSERT_NE(w, nullptr);
  // 5 GiB is more than 32 bits hold: an offset cut to 32 bits would wrap to 1 GiB, and the size
  // and tell checks below would show it.
  const uint64_t five_gib = 5ull << 30;
  // Seeking past the end and writing one byte sets the size without writing the rest: offset 5 GiB
  // - 1 plus 1 byte is exactly 5 GiB.
  ASSERT_EQ(vxk_file_seek(w, five_gib - 1), 1);
  ASSERT_EQ(vxk_file_write(w, "z", 1), 1u);
  vxk_file_close(w);
  vxk_file* f = vxk_file_open_read(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vxk_file_size(f), five_gib);
  ASSERT_EQ(vxk_file_seek(f, five_gib - 1), 1);
  EXPECT_EQ(vxk_file_tell(f), five_gib - 1);
  char c = 0;
  EXPECT_EQ(vxk_file_read(f, &c, 1), 1u);
  EXPECT_EQ(c, 'z');
  vxk_file_close(f);
}

TEST(KernelFiles, AtomicReplaceKeepsOldFileUntilCommit) {
  std::string dir = vxtest::temp_dir("replace");
  std::string path = dir + "/settings.dat";
  ASSERT_TRUE(vxtest::write_file(path, "old", 3));

  vxk_replace* r = vxk_replace_begin(path.c_str());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(vxk_replace_write(r, "new!", 4), 1);
  EXPECT_EQ(vxtest::read_file(path), std::vector<uint8_t>({'o', 'l', 'd'})) << "old file intact before commit";
  // Abort is tested after a successful write, so there are pending bytes to discard. The size
  // tells the outcomes apart: "old" has 3 bytes, "new!" has 4.
  vxk_replace_abort(r);
  EXPECT_EQ(vxtest::read_file(path).size(), 3u) << "an aborted write leaves the old file";

  ASSERT_EQ(vxk_write_file_atomic(path.c_str(), "new!", 4), 1);
  EXPECT_EQ(vxtest::read_file(path), std::vector<uint8_t>({'n', 'e', 'w', '!'}));

  int entries = 0;
  // The callback returns 0 to go on with the listing. A total of 1 also requires that "." and ".."
  // are not reported.
  vxk_dir_list(dir.c_str(), [](void* ctx, const char*, int) { ++*static_cast<int*>(ctx); return 0; }, &entries);
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";

  // The parent folder does not exist, so there is nowhere to write: the result is 0, and the
  // missing folders are not made.
  EXPECT_EQ(vxk_write_file_atomic((dir + "/no/such/folder/x").c_str(), "a", 1), 0);
}

// Both replacement forms: a link keeps pointing at the new contents, a
// special file or folder is never replaced, a name too long for a temporary
// suffix still works, and an uncommitted output leaves nothing behind.
TEST(KernelFiles, ReplacementFollowsLinksAndRefusesSpecialFiles) {
  const std::string dir = vxtest::temp_dir("replace_rules");
  const std::string real = dir + "/real.dat", link = dir + "/link.dat";
  ASSERT_TRUE(vxtest::write_file(real, "old", 3));
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The write goes to the link's name, but the bytes must land in real.dat. Renaming a new file
  // over the link itself would leave real.dat with the old text.
  ASSERT_EQ(vxk_write_file_atomic(link.c_str(), "new", 3), 1);
  EXPECT_EQ(vxtest::read_file(real).size(), 3u);
  EXPECT_EQ(vxtest::read_file(real)[0], 'n');
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file either way.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";

  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/null"), dir}) {
    EXPECT_EQ(vxk_replace_begin(special.c_str()), nullptr) << special;
    EXPECT_EQ(vxk_file_create_replacing(special.c_str()), nullptr) << special;
  }
  // /dev/null must still be a character device after both refused calls, since a rename over it
  // would turn it into a regular file.
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string longest = dir + "/" + std::string(255, 'n');  // no room for a suffix on the name
  ASSERT_EQ(vxk_write_file_atomic(longest.c_str(), "x", 1), 1);
  vxk_file* out = vxk_file_create_replacing(longest.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(vxk_file_write(out, "abc", 3), 3u);
  vxk_file_close(out);  // not committed: dropped
  EXPECT_EQ(vxtest::read_file(longest).size(), 1u);
  out = vxk_file_create_replacing(longest.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(vxk_file_write(out, "abc", 3), 3u);
  EXPECT_EQ(vxk_file_commit(out), 1);
  EXPECT_EQ(vxtest::read_file(longest).size(), 3u);
  int entries = 0;
  vxk_dir_list(dir.c_str(), [](void* ctx, const char*, int) { ++*static_cast<int*>(ctx); return 0; }, &entries);
  EXPECT_EQ(entries, 4) << "real, link, fifo and the long name; no temporary file";
}

// A process killed while it writes a replacing file leaves the target as it
// was and no temporary file beside it.
TEST(KernelFiles, AKilledWriterLeavesNothingBehind) {
  const std::string dir = vxtest::temp_dir("replace_killed");
  const std::string target = dir + "/out.wav";
  ASSERT_TRUE(vxtest::write_file(target, "old", 3));
  // The writer runs in a child process because SIGKILL ends it with no destructor or exit handler
  // run, so no cleanup code of the process can remove a temporary file.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    vxk_file* f = vxk_file_create_replacing(target.c_str());
    if (f) vxk_file_write(f, "partial", 7);
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Death by a signal shows that the child got as far as its kill; a normal exit would fail here.
  EXPECT_TRUE(WIFSIGNALED(status));
  int entries = 0;
  vxk_dir_list(dir.c_str(), [](void* ctx, const char*, int) { ++*static_cast<int*>(ctx); return 0; }, &entries);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(vxtest::read_file(target).size(), 3u);
}

TEST(KernelFolders, ListsEntriesAndMatchesWildcards) {
  std::string dir = vxtest::temp_dir("list");
  vxtest::write_file(dir + "/one.vxi", "", 0);
  vxtest::write_file(dir + "/two.VXI", "", 0);
  vxtest::write_file(dir + "/three.txt", "", 0);
  // dirs adds up the is_dir flags, so 0 after three entries means that none was reported as a
  // folder.
  struct Seen { std::vector<std::string> names; int dirs = 0; } seen;
  ASSERT_EQ(vxk_dir_list(dir.c_str(), [](void* ctx, const char* name, int is_dir) {
    auto* s = static_cast<Seen*>(ctx);
    s->names.push_back(name);
    s->dirs += is_dir;
    return 0;
  }, &seen), 1);
  EXPECT_EQ(seen.names.size(), 3u);
  EXPECT_EQ(seen.dirs, 0);
  EXPECT_EQ(vxk_dir_list((dir + "/missing").c_str(), [](void*, const char*, int) { return 0; }, nullptr), 0);

  // The table fixes the rules: case is ignored (two.VXI matches), the pattern must cover the whole
  // name (x.vxi.bak does not match), "?" takes one character, and "*" may take none, even of an
  // empty name.
  struct { const char* pattern; const char* name; int match; } cases[] = {
      {"*.vxi", "one.vxi", 1}, {"*.vxi", "two.VXI", 1}, {"*.vxi", "three.txt", 0},
      {"*.vxi", "x.vxi.bak", 0}, {"a?c", "abc", 1}, {"*", "", 1}, {"*a*b*", "xxaxxbxx", 1},
  };
  for (auto& c : cases) EXPECT_EQ(vxk_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(KernelModules, LoadsByPathAndRefusesMissing) {
  // A name with a slash goes straight to dlopen. The bare name on the next line is looked for in
  // the program folder and then by the system search, and both must fail.
  EXPECT_EQ(vxk_module_load("/no/such/module.vxi"), nullptr);
  EXPECT_EQ(vxk_module_load("no-such-module.vxi"), nullptr);
  vxk_module* m = vxk_module_load("libc.so.6");  // a bare name falls back to the system search
  ASSERT_NE(m, nullptr);
  EXPECT_NE(vxk_module_symbol(m, "strlen"), nullptr);
  EXPECT_EQ(vxk_module_symbol(m, "vx_no_such_symbol"), nullptr);
  vxk_module_free(m);

  // Copied into a string because the returned pointer refers to the module code's own string,
  // which the setter below changes.
  std::string folder = vxk_program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Given without a final slash; the setter adds one, as callers append file names directly.
  vxk_set_program_folder("/tmp/x");
  EXPECT_STREQ(vxk_program_folder(), "/tmp/x/");
  // Null clears the forced folder, so the next query works it out again and must arrive at the
  // first answer.
  vxk_set_program_folder(nullptr);
  EXPECT_EQ(folder, vxk_program_folder());
}

TEST(KernelEvents, AutoAndManualResetWithTimeouts) {
  vxk_event* autoe = vxk_event_create(0, 0);
  EXPECT_EQ(vxk_event_wait(autoe, 10), 0);
  vxk_event_set(autoe);
  // A time-out of 0 only polls: it reports the state at once and, on success, consumes an
  // auto-reset event.
  EXPECT_EQ(vxk_event_wait(autoe, 0), 1);
  EXPECT_EQ(vxk_event_wait(autoe, 0), 0) << "auto-reset clears on a successful wait";

  vxk_event* manual = vxk_event_create(1, 1);
  EXPECT_EQ(vxk_event_wait(manual, 0), 1);
  EXPECT_EQ(vxk_event_wait(manual, 0), 1) << "manual-reset stays set";
  vxk_event_reset(manual);
  EXPECT_EQ(vxk_event_wait(manual, 0), 0);

  // A thread signals; the waiter wakes well before its time-out.
  struct Ctx { vxk_event* e; } ctx{autoe};
  uint64_t t0 = vxk_ticks_ms();
  vxk_thread* t = vxk_thread_start([](void* p) {
    vxk_sleep(20);
    vxk_event_set(static_cast<Ctx*>(p)->e);
  }, &ctx);
  ASSERT_NE(t, nullptr);
  // The event is clear here, as the earlier waits consumed its only signal, so a result of 1 can
  // come only from the thread's set.
  EXPECT_EQ(vxk_event_wait(autoe, 5000), 1);
  // The limit lies between the 20 ms sleep and the 5000 ms time-out, so a wait that merely ran out
  // would fail, while a slow machine still passes.
  EXPECT_LT(vxk_ticks_ms() - t0, 2000u);
  // Join comes before destroy: vxk_event_set notifies after it has released the mutex, so the
  // waiter can return while the thread still uses the event.
  vxk_thread_join(t);
  vxk_event_destroy(autoe);
  vxk_event_destroy(manual);
}

TEST(KernelLocks, RecursiveLockAndPriorities) {
  vxk_lock* l = vxk_lock_create();
  vxk_lock_enter(l);
  vxk_lock_enter(l);  // recursion must not deadlock
  // Each enter needs its own leave. With one missing, this thread would still own the lock and the
  // four threads below would block forever.
  vxk_lock_leave(l);
  vxk_lock_leave(l);

  struct Ctx { vxk_lock* l; std::atomic<int> count{0}; } ctx;
  ctx.l = l;
  std::vector<vxk_thread*> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(vxk_thread_start([](void* p) {
      auto* c = static_cast<Ctx*>(p);
      vxk_thread_set_priority(VXK_PRIO_HIGH);  // refused without privilege: ignored
      for (int k = 0; k < 1000; ++k) {
        vxk_lock_enter(c->l);
        c->count.fetch_add(1, std::memory_order_relaxed);
        vxk_lock_leave(c->l);
      }
    }, &ctx));
  }
  // The joins also make the relaxed additions visible here, so the count must be 4 threads times
  // 1000 rounds.
  for (auto* t : threads) vxk_thread_join(t);
  EXPECT_EQ(ctx.count.load(), 4000);
  vxk_lock_destroy(l);
}

TEST(KernelText, ConversionsKeepEveryCharacterAndCutAtBoundaries) {
  vxk_set_codepage("UTF-8");
  const char* utf8 = "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x8E\xB5";  // A é あ 🎵
  uint16_t u16[16];
  // The 10 bytes are characters of 1, 2, 3 and 4 bytes. The first three take one UTF-16 unit each
  // and the last takes two, so 5 in all, without the terminator.
  EXPECT_EQ(vxk_utf8_to_utf16(utf8, u16, 16), 5u);
  EXPECT_EQ(u16[0], 'A');
  EXPECT_EQ(u16[1], 0xE9);
  EXPECT_EQ(u16[2], 0x3042);
  // The emoji is U+1F3B5. Less 0x10000 that is 0xF3B5: its upper bits 0x3C give 0xD83C, and its
  // low ten bits 0x3B5 give 0xDFB5.
  EXPECT_EQ(u16[3], 0xD83C);
  EXPECT_EQ(u16[4], 0xDFB5);
  char back[32];
  EXPECT_EQ(vxk_utf16_to_utf8(u16, back, sizeof back), std::strlen(utf8));
  EXPECT_STREQ(back, utf8);
  EXPECT_EQ(vxk_utf16_to_mb(u16, back, sizeof back), std::strlen(utf8));
  EXPECT_STREQ(back, utf8);

  // Cutting never splits a character: 7 bytes hold "Aéあ" (6) but not the emoji.
  EXPECT_EQ(vxk_utf8_to_mb(utf8, back, 8), 6u);
  EXPECT_EQ(vxk_utf8_to_utf16(utf8, u16, 4), 3u) << "a surrogate pair is not split";

  // Invalid UTF-8 becomes U+FFFD and the rest is kept.
  EXPECT_EQ(vxk_utf8_to_utf16("a\xFFz", u16, 16), 3u);
  EXPECT_EQ(u16[1], 0xFFFD);
  EXPECT_EQ(u16[2], 'z');
  EXPECT_EQ(vxk_utf8_to_utf16("\xE3\x81", u16, 16), 2u) << "a cut sequence: each byte is replaced";
  vxk_set_codepage(nullptr);
}

TEST(KernelText, ShiftJisCodePage) {
  vxk_set_codepage("SHIFT_JIS");
  ASSERT_TRUE(vxk_codepage_is_sjis());
  // "表" is 0x95 0x5C in Shift_JIS: its trail byte is a backslash.
  const char sjis[] = "\x95\x5C.txt";
  uint16_t u16[8];
  // Six bytes become five units, as 0x95 0x5C is one character. Read byte by byte, 0x5C would come
  // out as a separate backslash.
  EXPECT_EQ(vxk_mb_to_utf16(sjis, u16, 8), 5u);
  EXPECT_EQ(u16[0], 0x8868);
  char mb[16];
  EXPECT_EQ(vxk_utf16_to_mb(u16, mb, sizeof mb), 6u);
  EXPECT_STREQ(mb, sjis);
  char utf8[16];
  vxk_mb_to_utf8(sjis, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "\xE8\xA1\xA8.txt");
  vxk_set_codepage(nullptr);
}

TEST(KernelPaths, LastDotAndSeparatorByCodePage) {
  // dot and sep are byte offsets into path, with -1 for a null result. In the first row the dot at
  // 8 belongs to a folder name, and the last one, at 15, is wanted.
  struct Case { const char* cp; const char* path; int dot; int sep; } cases[] = {
      {"UTF-8", "/music/a.b/song.mp3", 15, 10},
      {"UTF-8", "/music/noext", -1, 6},
      {"UTF-8", "plain", -1, -1},
      {"UTF-8", "/d/\xC5\x81.mp3", 5, 2},           // a UTF-8 byte 0x81 is no lead byte here
      {"SHIFT_JIS", "/d/\x81.x", -1, 2},             // lead byte 0x81 swallows the dot
      {"SHIFT_JIS", "/d/\xE0/f", -1, 2},             // 0xE0 swallows the separator after it
      {"SHIFT_JIS", "/d/\xF6.x", 4, 2},              // 0xF6 is past the lead range
      {"SHIFT_JIS", "/d/\x95\x5C.txt", 5, 2},
      {"SHIFT_JIS", "/d/x.\x81", 4, 2},              // a lead byte at the very end
  };
  for (auto& c : cases) {
    // Set before both lookups, because the same bytes split differently by code page: 0x81 before
    // a dot hides it in Shift_JIS but not in UTF-8.
    vxk_set_codepage(c.cp);
    const char* dot = vxk_path_last_dot(c.path);
    const char* sep = vxk_path_last_sep(c.path);
    EXPECT_EQ(dot ? dot - c.path : -1, c.dot) << c.cp << " " << c.path;
    EXPECT_EQ(sep ? sep - c.path : -1, c.sep) << c.cp << " " << c.path;
  }
  vxk_set_codepage(nullptr);
}

}  // namespace
