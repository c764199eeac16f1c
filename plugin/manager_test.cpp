// The plug-in manager against real modules (plugin/testplugins) in a
// temporary program folder, plus the built-ins.
#include "plugin/manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/builtins.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/settings.h"
#include "testing/fixtures.h"

namespace {

// The adjacent literals join into one path: the testplugins folder beside the test binaries'
// folder. It ends in a slash, so a module's file name can be appended directly.
const std::string kPluginDir = VX_BIN_DIR "/../testplugins/";

// Stands in for the default UI host, which prints to stderr, so a test can count the version-check
// boxes. Boxes pile up over successive loads until a test clears them.
struct RecordingUi : vx::UiHost {
  std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
  void message_box(const char* text, const char* caption) override { boxes.emplace_back(text, caption); }
};

// Gives each test its own program folder and drives the test modules through environment
// variables: TP_A to TP_E configure them and TP_LOG names their message log. The manager is
// module-level state shared by the whole process, so every test must leave it empty for the next
// one.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not see each other's files. The
    // added slash matters, because the helpers append file names without a separator.
    folder_ = vxtest::temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
    vxk_set_program_folder(folder_.c_str());
    log_ = folder_ + "messages.log";
    setenv("TP_LOG", log_.c_str(), 1);
    // Clears configurations left by an earlier test in the same process; each test then sets just
    // the variables it needs, before it loads.
    for (const char* v : {"TP_A", "TP_B", "TP_C", "TP_D", "TP_E"}) unsetenv(v);
  }
  void TearDown() override {
    // Reset rather than unload: it empties the manager without sending messages or writing
    // settings, and it also works when the test has already unloaded or stopped halfway.
    vx::plugins_reset();
    vxk_set_program_folder(nullptr);
    unsetenv("TP_LOG");
  }

  // Copies a test module into the program folder under `as`.
  void install(const std::string& module, const std::string& as) {
    // A failed ASSERT ends this helper, not the calling test, and is only allowed in a function
    // returning void.
    ASSERT_TRUE(vxtest::write_file(folder_ + as, vxtest::read_file(kPluginDir + module)));
  }
  // Writes the bytes exactly as given, so each test picks its own line endings; both CRLF and
  // plain LF lists are used below.
  void write_list(const std::string& text) { ASSERT_TRUE(vxtest::write_file(folder_ + "vxplay.ini", text.data(), text.size())); }
  static std::string module(const std::string& name) { return kPluginDir + name; }

  // Leaves `names` and `only` unset, so plugins_load looks up the modules itself. English is the
  // default because the expected message texts are mostly English. Returns the number of records,
  // built-ins included.
  int load(int language = 1, const vx::settings::Store* store = nullptr) {
    vx::LoadOptions o(vx::engine_plugin_services());
    o.ui = &ui_;
    o.language = language;
    o.store = store;
    return vx::plugins_load(o);
  }
  // Copies the names in load order, so the result stays valid after the manager is emptied.
  static std::vector<std::string> record_names() {
    std::vector<std::string> names;
    for (int i = 0; i < vx::plugin_count(); ++i) names.push_back(vx::plugin_record(i)->name);
    return names;
  }
  // Finds the first record with this id, or null when no such plug-in loaded. The pointer leads
  // into the manager's table, so use it before the next reset or load.
  static const vx::PluginRecord* by_id(uint32_t id) {
    for (int i = 0; i < vx::plugin_count(); ++i) {
      if (vx::plugin_record(i)->info.id == id) return vx::plugin_record(i);
    }
    return nullptr;
  }
  // A log that was never created yields an empty list, since the stream fails to open and the loop
  // does not run.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string folder_, log_;
  // LoadOptions keeps only a pointer to this, so it has to live as long as the fixture and not
  // just during load().
  RecordingUi ui_;
};

// How many built-ins load: "!!0" joins once the device output is in the build.
int builtin_count() { return vx::builtin_entry(0) ? 5 : 4; }
// Kept in load order, "!!1" to "!!4" and then "!!0". The device output stands last, so the first
// builtin_count() entries are right with or without it.
const std::vector<std::string> kBuiltinIds = {"WAVE", "vPCM", "mixe", "volu", "WOUT"};

// Unpacks the id from the lowest byte up, the order in which VX_ID packs its letters:
// VX_ID('W','A','V','E') gives "WAVE".
std::string id_text(uint32_t id) {
  return std::string{char(id & 0xFF), char((id >> 8) & 0xFF), char((id >> 16) & 0xFF), char(id >> 24)};
}

}  // namespace

TEST_F(Manager, WithoutListOrModulesOnlyTheBuiltinsLoadInTheirOrder) {
  EXPECT_EQ(load(), builtin_count());
  std::vector<std::string> ids;
  for (int i = 0; i < vx::plugin_count(); ++i) {
    EXPECT_STREQ(vx::plugin_record(i)->name, "internal");
    EXPECT_EQ(vx::plugin_record(i)->module, nullptr);
    ids.push_back(id_text(vx::plugin_record(i)->info.id));
  }
  EXPECT_EQ(ids, std::vector<std::string>(kBuiltinIds.begin(), kBuiltinIds.begin() + builtin_count()));
  // The WAVE plug-in claims input as well but serves output and stream only.
  EXPECT_EQ(by_id(VX_ID('W', 'A', 'V', 'E'))->info.kinds, uint32_t{PK_OUTPUT | PK_STREAM});
  // The WAVE plug-in is not counted here because its input claim was dropped; the two effects on
  // the next line are "mixe" and "volu".
  EXPECT_EQ(vx::input_count(), 1);  // the PCM decoder
  EXPECT_EQ(vx::effect_count(), 2);
  EXPECT_TRUE(ui_.boxes.empty());
}

// Of the five lines just one counts. A leading semicolon, a lower-case "plugin" and a leading
// space each disqualify a line, while "Plugin=!!7" is well formed but names no built-in. That
// leaves tp_a plus the built-ins.
TEST_F(Manager, ListFileNamesOnlyExactPluginLinesAndHidesTheFolderModules) {
  setenv("TP_A", "id=tpaa", 1);
  setenv("TP_B", "id=tpbb", 1);
  setenv("TP_C", "id=tpcc", 1);
  install("tp_c.vxi", "tp_c.vxi");  // would load if the folder were searched
  write_list(";Plugin=" + module("tp_b.vxi") + "\r\nPlugin=" + module("tp_a.vxi") + "\r\nplugin=" +
             module("tp_b.vxi") + "\r\n Plugin=" + module("tp_b.vxi") + "\r\nPlugin=!!7\r\n");
  load();
  const std::vector<std::string> names = record_names();
  ASSERT_EQ(static_cast<int>(names.size()), 1 + builtin_count());
  EXPECT_EQ(names[0], module("tp_a.vxi"));
  // TP_B and TP_C were given ids above so that these lookups would find the modules if they had
  // loaded by mistake.
  EXPECT_EQ(by_id(VX_ID('t', 'p', 'b', 'b')), nullptr);
  EXPECT_EQ(by_id(VX_ID('t', 'p', 'c', 'c')), nullptr);
}

TEST_F(Manager, ListFileNamesABuiltinAndABareModuleName) {
  setenv("TP_A", "id=tpaa", 1);
  install("tp_a.vxi", "tp_a.vxi");
  write_list("Plugin=tp_a.vxi\nPlugin=!!3\n");  // a bare name is found in the program folder
  load();
  const std::vector<std::string> names = record_names();
  // Only a lower bound, because the test pins just the first two places: a built-in named in the
  // list takes its place there instead of waiting for the end.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "tp_a.vxi");
  EXPECT_EQ(names[1], "internal");
  EXPECT_EQ(vx::plugin_record(1)->info.id, VX_ID('m', 'i', 'x', 'e'));
}

// Two of the six files load. The pattern ignores case, so "beta.VXI" matches, and "ignored.so"
// does not. The other three match but fail in different ways: PM_INIT refused, no entry point, not
// a module at all. None of them may raise a message box.
TEST_F(Manager, FolderModulesLoadInDirectoryOrderAndBrokenOnesSilently) {
  setenv("TP_A", "id=tpaa", 1);
  setenv("TP_B", "id=tpbb", 1);
  setenv("TP_C", "id=tpcc;init=0", 1);  // refuses PM_INIT
  install("tp_a.vxi", "alpha.vxi");
  install("tp_b.vxi", "beta.VXI");
  install("tp_c.vxi", "gamma.vxi");
  install("tp_noentry.vxi", "noentry.vxi");
  install("tp_a.vxi", "ignored.so");
  ASSERT_TRUE(vxtest::write_file(folder_ + "junk.vxi", "not a module", 12));
  std::vector<std::string> order;  // the directory's own order
  // Directory order is up to the file system, so it is read here instead of being written into the
  // test. The lambda captures nothing and gets the vector through `ctx`, as a plain function
  // pointer requires; returning 0 lets the listing go on.
  vxk_dir_list(folder_.c_str(), [](void* ctx, const char* name, int) {
    std::string n = name;
    if (n == "alpha.vxi" || n == "beta.VXI") static_cast<std::vector<std::string>*>(ctx)->push_back(n);
    return 0;
  }, &order);
  load();
  const std::vector<std::string> names = record_names();
  ASSERT_EQ(static_cast<int>(names.size()), 2 + builtin_count());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), order);
  EXPECT_TRUE(ui_.boxes.empty());
}

// Names the caller already has from module_names() are loaded as they are:
// the folder is not listed again (a module added meanwhile waits for the next run).
TEST_F(Manager, NamesHandedInAreLoadedWithoutListingTheFolderAgain) {
  setenv("TP_A", "id=tpaa", 1);
  setenv("TP_B", "id=tpbb", 1);
  install("tp_a.vxi", "alpha.vxi");
  // Starts as true so that the false checked below proves module_names wrote it.
  bool from_list = true;
  const std::vector<std::string> names = vx::module_names(&from_list);
  ASSERT_FALSE(from_list);
  install("tp_b.vxi", "beta.vxi");
  vx::LoadOptions o(vx::engine_plugin_services());
  o.ui = &ui_;
  o.names = &names;
  o.names_from_list = from_list;
  EXPECT_EQ(vx::plugins_load(o), 1 + builtin_count());
  EXPECT_EQ(record_names().front(), "alpha.vxi");
  EXPECT_EQ(by_id(VX_ID('t', 'p', 'b', 'b')), nullptr);
}

// In the configurations, read as hexadecimal, `kinds` is what the module claims, `init` its answer
// to PM_INIT and `ver` its version word. A kind is served when it is claimed, answered and passes
// the version check. With kinds=1023 and init=22 only output and stream remain; with kinds=3,
// init=1 and a mismatching input nothing does.
TEST_F(Manager, VersionCheck) {
  struct Case {
    const char* config;
    bool loads;
    uint32_t served;
    const char* message;  // English
  } cases[] = {
      // input nibble 1 with output nibble 1: output only, and the partial message
      {"kinds=3;init=3;ver=28001111", true, PK_OUTPUT, "It is a partially conflicting version."},
      // only input, with input nibble 1
      {"kinds=1;init=1;ver=28001111", false, 0, "Plugin version is not matching."},
      {"kinds=1;init=1;ver=27001112", false, 0, "Plugin version is not matching."},
      {"kinds=0;init=1;ver=28001112", false, 0, "Plugin version is not matching."},
      // claims more than it serves, as the WAVE writer does
      {"kinds=1023;init=22;ver=28001112", true, PK_OUTPUT | PK_STREAM, nullptr},
      {"kinds=10;init=10;ver=28001111", true, PK_DSP, nullptr},
      {"kinds=10;init=10;ver=28001102", false, 0, "Plugin version is not matching."},
      {"kinds=102;init=0;ver=28001112", false, 0, nullptr},  // PM_INIT refuses: no message
      // only the mismatching kind was served: nothing left, after the partial message
      {"kinds=3;init=1;ver=28001111", false, 0, "It is a partially conflicting version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    setenv("TP_A", (std::string("id=tpaa;") + c.config).c_str(), 1);
    write_list("Plugin=" + module("tp_a.vxi") + "\r\n");
    // The recorder outlives each round, so without this the size check below would also count
    // boxes from earlier cases.
    ui_.boxes.clear();
    load();
    // Looked up by id because the record count says little here: the built-ins load whether or not
    // tp_a does.
    const vx::PluginRecord* rec = by_id(VX_ID('t', 'p', 'a', 'a'));
    ASSERT_EQ(rec != nullptr, c.loads);
    if (rec) {
      EXPECT_EQ(rec->info.kinds, c.served);
    }
    if (c.message) {
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(ui_.boxes[0].first, c.message);
      // The caption is the module name exactly as listed, here the full path.
      EXPECT_EQ(ui_.boxes[0].second, module("tp_a.vxi"));
    } else {
      EXPECT_TRUE(ui_.boxes.empty());
    }
    // Unloads the module, so the next round loads it again under its new TP_A.
    vx::plugins_reset();
  }
}

// The only claimed kind fails the check, so the full mismatch text appears in the box. No box
// shows the partial text here, so it is compared directly.
TEST_F(Manager, VersionMessagesFollowTheLanguage) {
  setenv("TP_A", "id=tpaa;kinds=1;ver=28001111", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\r\n");
  load(0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, "プラグインのバージョンが一致しません。");
  EXPECT_STREQ(vx::partial_version_text(0), "部分的に一致しないバージョンです。");
}

TEST_F(Manager, ExtensionLookup) {
  setenv("TP_A", "id=tpaa;ext=mp3:Mp2", 1);
  setenv("TP_B", "id=tpbb;ext=wav:toolongext::x", 1);  // takes WAVE files from the built-in
  write_list("Plugin=" + module("tp_a.vxi") + "\nPlugin=" + module("tp_b.vxi") + "\n");
  load();
  // The built-ins follow the two listed modules and the PCM decoder is the second of them. With
  // five built-ins this is 7 - 5 + 1 = 3, with four 6 - 4 + 1 = 3.
  const int a = 0, b = 1, pcm = vx::plugin_count() - builtin_count() + 1;
  struct Case {
    const char* name;
    int record;
    uint32_t flags;
  } cases[] = {
      {"/music/song.MP3", a, PK_INPUT},
      {"song.mp2", a, PK_INPUT},
      {"/music/a.b/noext", -1, 0},
      {"noext", -1, 0},
      {"x.wav", b, PK_INPUT},
      {"x.x", b, PK_INPUT},
      {"x.toolongext", -1, 0},
      {"x.", -1, 0},
      {".L_PCM", pcm, PK_INPUT | PK_NO_FILTER},
      {"clip.l_pcm", pcm, PK_INPUT | PK_NO_FILTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker value, so a match that failed to write the flags would show up. After a miss the
    // flags are not checked.
    uint32_t flags = 0xDEAD;
    EXPECT_EQ(vx::find_plugin_for(c.name, &flags), c.record);
    if (c.record >= 0) {
      EXPECT_EQ(flags, c.flags);
    }
  }
  // Entries in load order, one plug-in's next to each other, then the terminator.
  const vx::ExtensionEntry* t = vx::extension_table();
  std::vector<std::string> texts;
  for (; t->plugin != -1; ++t) texts.push_back(t->text);
  // The table keeps the case the plug-in gave ("Mp2"); only the lookup ignores it. "wav" stands
  // twice and the earlier entry wins, which is why x.wav goes to tp_b. "toolongext" exceeds seven
  // characters and the gap in "::" is empty, so neither gets an entry.
  EXPECT_EQ(texts, (std::vector<std::string>{"mp3", "Mp2", "wav", "x", "wav", "L_PCM"}));
}

TEST_F(Manager, OpenFilterText) {
  setenv("TP_A", "id=tpaa;ext=;name=Empty", 1);  // an input without extensions gets no section
  setenv("TP_B", "id=tpbb;ext=tpa:tpb;name=Alpha", 1);
  setenv("TP_C", "id=tpcc;kinds=20;init=20;ext=tps;name=Sigma?", 1);
  // This plug-in serves PK_NO_FILTER, so neither a section of its own nor its "xyz" in the
  // all-files pattern may appear. The stream plug-in before it does get a section, though it is no
  // input.
  setenv("TP_D", "id=tpdd;kinds=401;init=401;ext=L_PCM:xyz;name=Hidden", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\nPlugin=" + module("tp_b.vxi") + "\nPlugin=" + module("tp_c.vxi") +
             "\nPlugin=" + module("tp_d.vxi") + "\n");
  load();
  size_t size = 0;
  const char* f = vx::open_filter(&size);
  // The text holds embedded NULs, so its length must be passed explicitly. sizeof also counts the
  // NUL the compiler adds; the - 1 removes that one and keeps the two written at the end.
  const std::string expected(
      "All Support Files\0*.tpa;*.tpb;*.tps;*.wav;*.m3u\0"
      "Alpha plugin (*.tpa,*.tpb)\0*.tpa;*.tpb\0"
      "Sigma? plugin (*.tps)\0*.tps\0"
      "RIFF Wave plugin (*.wav)\0*.wav\0"
      "PlayList (*.m3u,*.dmp,*.spl)\0*.m3u;*.dmp;*.spl\0\0",
      sizeof("All Support Files\0*.tpa;*.tpb;*.tps;*.wav;*.m3u\0"
             "Alpha plugin (*.tpa,*.tpb)\0*.tpa;*.tpb\0"
             "Sigma? plugin (*.tps)\0*.tps\0"
             "RIFF Wave plugin (*.wav)\0*.wav\0"
             "PlayList (*.m3u,*.dmp,*.spl)\0*.m3u;*.dmp;*.spl\0\0") - 1);
  // Comparing over `size` bytes also checks the reported size, final NULs included.
  EXPECT_EQ(std::string(f, size), expected);
}

// Output positions and record indexes differ here: positions 0, 1 and 2 are records 0, 1 and 3,
// because record 2 is the effect. Selector 1 takes a record index, selectors 2, 5 and 8 an output
// position, and 33 an effect position.
TEST_F(Manager, OutputsQueriesAndSelection) {
  setenv("TP_A", "id=outA;kinds=2;init=2;short=File A", 1);
  setenv("TP_B", "id=WOUT;kinds=102;init=102;short=Device B;name=Bee", 1);
  setenv("TP_C", "id=dspC;kinds=10;init=10;short=Effect C", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\nPlugin=" + module("tp_b.vxi") + "\nPlugin=" + module("tp_c.vxi") + "\n");
  load();
  // Outputs: A, B, the WAVE writer (and the built-in device output).
  ASSERT_GE(vx::output_count(), 3);
  // Where the built-in device output is present it has the same id, but at position 3, so the
  // listed module wins.
  EXPECT_EQ(vx::default_output_position(), 1);  // the first output with id "WOUT"
  EXPECT_EQ(vx::current_output(), 1);
  std::string text;
  EXPECT_EQ(vx::plugin_query(1, 1, &text), 1);
  EXPECT_EQ(text, module("tp_b.vxi") + " -- Bee");
  EXPECT_EQ(vx::plugin_query(1, vx::plugin_count(), &text), 0);
  EXPECT_EQ(vx::plugin_query(2, 0, &text), 1);
  EXPECT_EQ(text, "File A");
  EXPECT_EQ(vx::plugin_query(2, 2, &text), 1);
  EXPECT_EQ(text, "WAVE Convert");
  EXPECT_EQ(vx::plugin_query(2, vx::output_count(), &text), 0);
  EXPECT_EQ(vx::plugin_query(3, 0, nullptr), -1);  // no CD input
  EXPECT_EQ(vx::plugin_query(5, 0, nullptr), 0);
  EXPECT_EQ(vx::plugin_query(5, 1, nullptr), 1);
  EXPECT_EQ(vx::plugin_query(5, vx::output_count(), nullptr), -1);
  EXPECT_EQ(vx::plugin_query(6, 0, nullptr), 1);
  EXPECT_EQ(vx::plugin_query(7, VX_ID('W', 'A', 'V', 'E'), nullptr), 2);
  // An id no output has falls back to the default position, 1, rather than reporting an error.
  EXPECT_EQ(vx::plugin_query(7, VX_ID('n', 'o', 'n', 'e'), nullptr), 1);
  EXPECT_EQ(vx::plugin_query(8, 0, nullptr), VX_ID('o', 'u', 't', 'A'));
  EXPECT_EQ(vx::plugin_query(8, vx::output_count(), nullptr), 0);
  // The listed effect comes first, then the two built-in ones, so position 2 below is "volu".
  EXPECT_EQ(vx::plugin_query(37, 0, nullptr), 3);
  EXPECT_EQ(vx::plugin_query(33, 0, &text), 1);
  EXPECT_EQ(text, "Effect C");
  EXPECT_EQ(vx::plugin_query(33, 2, &text), 1);
  EXPECT_EQ(text, "Soft Volume");
  EXPECT_EQ(vx::plugin_query(33, 3, &text), 0);
  EXPECT_EQ(vx::plugin_query(99, 0, &text), 0);

  // Covers a valid position, one well beyond the list, the first invalid one, and the largest
  // value, which would turn into -1 if it were handled as signed.
  for (uint32_t asked : {2u, 7u, static_cast<uint32_t>(vx::output_count()), 0xFFFFFFFFu}) {
    uint32_t position = asked;
    vx::select_output(&position);
    const uint32_t expected = asked < static_cast<uint32_t>(vx::output_count()) ? asked : 0;
    EXPECT_EQ(position, expected);
    EXPECT_EQ(vx::current_output(), vx::output_record(static_cast<int>(expected)));
    EXPECT_EQ(vx::current_output_position(), static_cast<int>(expected));
  }
}

TEST_F(Manager, CountSubtracks) {
  setenv("TP_A", "id=tpaa;ext=one;sub=3", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\n");
  load();
  // Starts at -1 so that the 0 expected below must have been stored by the call.
  int count = -1;
  EXPECT_EQ(vx::count_subtracks("a.one", &count), '*');
  EXPECT_EQ(count, 0);  // no input is multi-track: not asked
  EXPECT_EQ(vx::count_subtracks("a.unknown", &count), 0);
  vx::plugins_reset();

  // The same list file is used again; only the configuration changes. The added kind makes tp_a
  // multi-track, so now its answer of 3 is passed on.
  setenv("TP_A", "id=tpaa;ext=one;sub=3;kinds=201;init=201", 1);
  load();
  EXPECT_EQ(vx::multitrack_count(), 1);
  EXPECT_EQ(vx::count_subtracks("a.one", &count), '*');
  EXPECT_EQ(count, 3);
  EXPECT_EQ(vx::count_subtracks("b.wav", &count), '*');  // the WAVE container answers 0
  EXPECT_EQ(count, 0);
}

TEST_F(Manager, TheLastCdInputAnswersTheTrackCount) {
  setenv("TP_A", "id=cdaa;kinds=8001;init=8001;ext=cda;cd=5", 1);
  setenv("TP_B", "id=cdbb;kinds=8001;init=8001;ext=cdb;cd=-2", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\nPlugin=" + module("tp_b.vxi") + "\n");
  load();
  EXPECT_EQ(vx::cd_input(), 1);
  // The answer is handed through unchanged. It differs from -1, which means that there is no CD
  // input, and from the 5 the first CD plug-in would have given.
  EXPECT_EQ(vx::plugin_query(3, 0, nullptr), -2);  // no drive
}

TEST_F(Manager, RoomForTheBuiltinsIsKeptWhenTooManyModulesAreListed) {
  // Thirty distinct modules (copies of one under other names), each with many
  // extensions: the records and the extension table keep room for the built-ins.
  std::string exts = "ext=";
  // Builds "ext=x0:x1:...:x19". Twenty entries for each of 27 modules would need 540 places, far
  // more than the 64 of the table.
  for (int e = 0; e < 20; ++e) exts += (e ? ":x" : "x") + std::to_string(e);
  setenv("TP_A", ("id=tpaa;" + exts).c_str(), 1);
  std::string list;
  for (int i = 0; i < 30; ++i) {
    // Real copies are needed: links or other spellings of one file would load only once, as the
    // next test shows.
    install("tp_a.vxi", "tp_a" + std::to_string(i) + ".vxi");
    list += "Plugin=" + folder_ + "tp_a" + std::to_string(i) + ".vxi\r\n";
  }
  // A name of 304 characters does not fit the 256 bytes of PluginRecord::name; it must not take a
  // record either.
  list += "Plugin=" + std::string(300, 'x') + ".vxi\r\n";
  write_list(list);
  load();
  // With all five built-ins this is 27 + 5 = 32, exactly kMaxPlugins, so the last three copies are
  // left out.
  EXPECT_EQ(vx::plugin_count(), vx::kMaxExternal + builtin_count());
  EXPECT_NE(by_id(VX_ID('v', 'P', 'C', 'M')), nullptr);
  uint32_t flags = 0;
  const int wav = vx::find_plugin_for("a.wav", &flags);
  ASSERT_GE(wav, 0) << "WAVE files keep their reader";
  EXPECT_EQ(vx::plugin_record(wav)->info.id, VX_ID('W', 'A', 'V', 'E'));
  EXPECT_GE(vx::find_plugin_for(".L_PCM", &flags), 0);
}

TEST_F(Manager, AModuleListedManyTimesLoadsOnce) {
  setenv("TP_A", "id=tpaa;ext=tpa", 1);
  install("tp_a.vxi", "tp_a.vxi");
  std::string list;
  // The same file by its full path, a bare name, a path with "./" and a link.
  ASSERT_EQ(::symlink((folder_ + "tp_a.vxi").c_str(), (folder_ + "link.vxi").c_str()), 0);
  // Far more lines than there are external records, so counting repeats would use up every place
  // before the other spellings are reached.
  for (int i = 0; i < 100000; ++i) list += "Plugin=tp_a.vxi\n";
  list += "Plugin=" + folder_ + "tp_a.vxi\nPlugin=" + folder_ + "./tp_a.vxi\nPlugin=" + folder_ + "link.vxi\n";
  write_list(list);
  load();
  EXPECT_EQ(vx::plugin_count(), 1 + builtin_count());
  uint32_t flags = 0;
  // The built-in WAVE entry still found a place, so the repeats did not fill the extension table.
  EXPECT_GE(vx::find_plugin_for("a.wav", &flags), 0);
  int tpa_entries = 0;
  for (const vx::ExtensionEntry* e = vx::extension_table(); e->plugin >= 0; ++e) tpa_entries += !std::strcmp(e->text, "tpa");
  EXPECT_EQ(tpa_entries, 1);
}

// tpaa has a saved record and tpbb has none, so the test covers both restoring settings and
// falling back to a plug-in's own. "gone" belongs to a plug-in that is not loaded and must come
// through the save unharmed.
TEST_F(Manager, SettingsAndMessagesOverTheLifecycle) {
  setenv("TP_A", "id=tpaa;settings=1", 1);
  setenv("TP_B", "id=tpbb;settings=1", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\nPlugin=" + module("tp_b.vxi") + "\n");
  // Saved: a blob for tpaa, one for a plug-in not loaded this run, the player's record.
  auto record = [](const char* id, uint32_t payload) {
    // A record is three 32-bit words: the id, the size of the whole record in bytes (12, header
    // included) and here a single word of payload.
    std::vector<uint8_t> r(12);
    const uint32_t words[3] = {VX_ID(id[0], id[1], id[2], id[3]), 12, payload};
    std::memcpy(r.data(), words, 12);
    return r;
  };
  vx::settings::Store saved;
  saved.buffer = record("tpaa", 0x01020304);
  const std::vector<uint8_t> gone = record("gone", 0x55667788);
  saved.buffer.insert(saved.buffer.end(), gone.begin(), gone.end());
  saved.player.repeat = 3;
  const std::vector<uint8_t> player = vx::settings::Store::encode_player(saved.player);
  saved.buffer.insert(saved.buffer.end(), player.begin(), player.end());

  load(1, &saved);
  const std::string path = folder_ + "vxplay.dat";
  ASSERT_TRUE(vx::plugins_unload(&saved, path));
  EXPECT_EQ(vx::plugin_count(), 0);

  // tpaa kept what it was given, tpbb its default; the other record survives;
  // the player's two records end the file.
  std::vector<uint8_t> expected = record("tpaa", 0x01020304);
  const std::vector<uint8_t> player2 = vx::settings::Store::encode_player2(saved.player2);
  for (const auto& r : {record("tpbb", 0xA1B2C3D4), gone, player, player2})
    expected.insert(expected.end(), r.begin(), r.end());
  // Comparing the whole file pins the order as well: the loaded plug-ins in load order, then the
  // carried-over record, then the player's two. Stray or repeated records would fail too.
  EXPECT_EQ(vxtest::read_file(path), expected);

  // Order of messages: settings restored at load, language to all once
  // loaded, every PM_GET_SETTINGS before the first PM_EXIT, both in load order.
  std::vector<std::string> expected_log = {
      "tpaa 97", "tpaa 101", "tpaa 4100 1020304", "tpbb 97", "tpbb 101", "tpbb 1140", "tpaa 1203",
      "tpbb 1203", "tpaa 103 1", "tpbb 103 1", "tpaa 4101", "tpbb 4101", "tpaa 102", "tpbb 102"};
  std::vector<std::string> got;
  for (const std::string& l : log_lines()) {
    // rfind at position 0 is a starts-with test. It leaves tpaa's 1140 lines out of the
    // comparison, while the same message to tpbb stays in.
    if (l.rfind("tpaa 1140", 0) != 0) got.push_back(l);
  }
  EXPECT_EQ(got, expected_log);
}

// Both exits save the settings and send PM_EXIT; only plugins_unload unmaps
// the modules (the other leaves that to the process's exit).
TEST_F(Manager, AnUnloadAtExitEndsThePluginsButLeavesTheModulesMapped) {
  setenv("TP_A", "id=tpaa;settings=1", 1);
  write_list("Plugin=" + module("tp_a.vxi") + "\n");
  for (const bool at_exit : {false, true}) {
    SCOPED_TRACE(at_exit);
    // The log and, further down, the settings file are removed in each round, so what is found
    // afterwards was written by this round's exit.
    std::filesystem::remove(log_);
    load();
    const std::string path = folder_ + "vxplay.dat";
    std::filesystem::remove(path);
    vx::settings::Store store;
    EXPECT_TRUE(at_exit ? vx::plugins_unload_at_exit(&store, path) : vx::plugins_unload(&store, path));
    EXPECT_EQ(vx::plugin_count(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::vector<std::string> log = log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "tpaa 102") << "PM_EXIT comes last";
    // RTLD_NOLOAD maps nothing: it returns a handle only if the module is still in the process.
    // That handle is a new reference, so after an exit that keeps the mapping there are two to
    // close, this one and the manager's.
    void* still = dlopen(module("tp_a.vxi").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still != nullptr, at_exit);
    if (still) {
      dlclose(still);
      dlclose(still);  // the reference the manager left: later tests map the module afresh
    }
  }
}

TEST_F(Manager, UnloadWithoutStoreWritesNothing) {
  load();
  // False means that no settings file was written, not that unloading failed; the manager is
  // emptied all the same.
  EXPECT_FALSE(vx::plugins_unload(nullptr));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "vxplay.dat"));
  EXPECT_EQ(vx::plugin_count(), 0);
  // Even when empty the table can be read: it consists of just the end marker, so loops over it
  // need no null check.
  EXPECT_EQ(vx::extension_table()->plugin, -1);
}
