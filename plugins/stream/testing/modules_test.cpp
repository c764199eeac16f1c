// The four modules as the player sees them: loaded by path, asked for their
// identity, initialised with HostServices, and probing a file through the
// player's file stream handed over at PM_INIT.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/vxkernel.h"
#include "plugin/vx_plugin.h"

namespace {

// The player's file stream stand-in: the kernel layer, counting its calls.
int g_opens = 0, g_reads = 0;
int32_t host_open(void** io, const TextRef* path) {
  ++g_opens;
  vxk_file* f = vxk_file_open_read(static_cast<const char*>(path->text));
  *io = f;
  return f != nullptr;
}
void host_close(void* h) { vxk_file_close(static_cast<vxk_file*>(h)); }
int32_t host_seek(void* h, uint32_t low, uint32_t high, uint32_t) {
  return vxk_file_seek(static_cast<vxk_file*>(h), uint64_t{high} << 32 | low);
}
uint32_t host_read(void* h, void* b, uint32_t n) {
  ++g_reads;
  return vxk_file_read(static_cast<vxk_file*>(h), b, n);
}
int32_t host_query(void* h, uint32_t what, StreamQuery* q) {
  if (what != SQ_LENGTH) return 0;
  q->answer.length.low = static_cast<uint32_t>(vxk_file_size(static_cast<vxk_file*>(h)));
  q->answer.length.high = 0;
  return 1;
}

struct Module {
  const char* file;
  uint32_t id;
  uint32_t kinds;
  const char* extensions;
  const char* name;
  const char* sample;  // a seed file of the module's fuzz corpus
};

const Module kModules[] = {
    {"spl_flv.vxi", VX_ID('s', 'F', 'L', 'V'), 0x20, "flv", "FLV Stream", "flv/fuzz/mp3.flv"},
    {"spl_mp4.vxi", VX_ID('s', 'M', 'P', '4'), 0x220, "mp4:m4a:m4v", "MP4 Stream", "mp4/fuzz/mp3.mp4"},
    {"spl_mpegps.vxi", VX_ID('M', 'P', 'G', '0'), 0x220, "mpg", "MPEG Stream", "mpegps/fuzz/mp2.mpg"},
    {"spl_avi.vxi", VX_ID('s', 'A', 'V', 'I'), 0x20, "avi", "AVI Stream", "avi/fuzz/video_mp3.avi"},
};

uintptr_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(StreamModules, LoadInitAndProbeThroughTheHostFileStream) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.file);
    vxk_module* lib = vxk_module_load((std::string(VX_BIN_DIR) + "/" + m.file).c_str());
    ASSERT_NE(lib, nullptr);
    auto entry = reinterpret_cast<vx_entry_fn>(vxk_module_symbol(lib, VX_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);

    PluginInfo info{};
    ASSERT_NE(entry(0, PM_QUERY_INFO, P(&info), 0), 0);
    EXPECT_EQ(info.version, 0x28001111u);
    EXPECT_EQ(info.id, m.id);
    EXPECT_EQ(info.kinds, m.kinds);

    HostServices host{};
    host.magic = VX_HOST_MAGIC;
    host.file_stream = StreamTable{nullptr, host_open, host_close, host_seek, host_read, host_query, nullptr};
    FunctionTable table{};
    EXPECT_EQ(entry(0, PM_INIT, P(&table), P(&host)), 0x20);
    EXPECT_EQ(table.stream.st_entry, entry);
    ASSERT_NE(table.stream.st_probe, nullptr);

    TextRef t{};
    ASSERT_EQ(entry(0, PM_GET_EXTENSIONS, P(&t), 0), 1);
    EXPECT_STREQ(static_cast<const char*>(t.text), m.extensions);
    ASSERT_EQ(entry(0, PM_GET_NAME, P(&t), 0), 1);
    EXPECT_STREQ(static_cast<const char*>(t.text), m.name);
    EXPECT_EQ(entry(0, PM_SET_LANGUAGE, 1, 0), 1);
    EXPECT_EQ(entry(0, 0x1234, 0, 0), 0);

    g_opens = g_reads = 0;
    const std::string path = std::string(VX_SOURCE_DIR) + "/plugins/stream/" + m.sample;
    OpenRequest r{};
    r.source = SOURCE_FILE;
    r.path = TextRef{path.c_str(), TEXT_ANSI};
    ASSERT_EQ(table.stream.st_probe(&r), 1);
    EXPECT_EQ(g_opens, 1);
    EXPECT_GT(g_reads, 0);
    EXPECT_STREQ(r.stream_type, "mp3");
    EXPECT_EQ(r.table.st_entry, entry);
    void* h = r.handle;
    EXPECT_EQ(r.table.st_open(&h, &r.path), 1);
    uint8_t buf[4];
    const int reads_before = g_reads;
    ASSERT_EQ(r.table.st_read(h, buf, 4), 4u);
    EXPECT_GT(g_reads, reads_before);
    EXPECT_EQ(buf[0], 0xFF);  // an MPEG audio frame starts the stream
    r.table.st_close(h);

    EXPECT_EQ(entry(0, PM_EXIT, 0, 0), 1);
    vxk_module_free(lib);
  }
}

}  // namespace
