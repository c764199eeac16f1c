#include "engine/input_stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

namespace {

StreamTable service() {
  FunctionTable t{};
  EXPECT_EQ(vx::input_stream_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0), PK_STREAM);
  return t.stream;
}

TEST(InputStream, Identity) {
  PluginInfo info{};
  ASSERT_NE(vx::input_stream_entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 0);
  EXPECT_EQ(info.version, 0x28001112u);
  EXPECT_EQ(info.id, VX_ID('i', 'n', 's', 't'));
  EXPECT_EQ(info.kinds, static_cast<uint32_t>(PK_STREAM));
  TextRef name{};
  ASSERT_EQ(vx::input_stream_entry(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&name), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(name.text), "InputStream");
  EXPECT_EQ(vx::input_stream_entry(0, 0x7777, 0, 0), 0) << "unknown messages answer 0";
  EXPECT_EQ(service().st_probe(nullptr), 0);
}

TEST(InputStream, OpenRefusals) {
  StreamTable st = service();
  std::string dir = vxtest::temp_dir("is");
  std::string path = dir + "/f.bin";
  vxtest::write_file(path, "abc", 3);
  void* sentinel = reinterpret_cast<void*>(0x1234);
  void* h = sentinel;
  std::string missing = dir + "/missing";
  TextRef missing_ref{missing.c_str(), TEXT_ANSI};
  EXPECT_EQ(st.st_open(&h, &missing_ref), 0);
  EXPECT_EQ(h, sentinel) << "a failed open leaves the handle word";
  TextRef utf16_ref{path.c_str(), TEXT_UTF16};
  EXPECT_EQ(st.st_open(&h, &utf16_ref), 0) << "UTF-16 paths are refused even when the file exists";
  TextRef dir_ref{dir.c_str(), TEXT_ANSI};
  EXPECT_EQ(st.st_open(&h, &dir_ref), 0);
  EXPECT_EQ(h, sentinel);
  // A FIFO is refused at once instead of blocking in open() until a writer comes.
  const std::string fifo = dir + "/f.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TextRef fifo_ref{fifo.c_str(), TEXT_ANSI};
  EXPECT_EQ(st.st_open(&h, &fifo_ref), 0);
  EXPECT_EQ(h, sentinel);
  // A UTF-8 path one byte longer than the conversion buffer holds must be
  // refused, not cut to the 4095-byte name of a file that exists.
  std::string deep = dir;
  while (deep.size() + 201 < 4095 - 10) deep += "/" + std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::string existing = deep + "/" + std::string(4095 - deep.size() - 1, 'f');
  ASSERT_EQ(existing.size(), 4095u);
  vxtest::write_file(existing, "abc", 3);
  TextRef exact_ref{existing.c_str(), TEXT_UTF8};
  ASSERT_EQ(st.st_open(&h, &exact_ref), 1);
  st.st_close(h);
  h = sentinel;
  const std::string longer = existing + "x";
  TextRef long_ref{longer.c_str(), TEXT_UTF8};
  EXPECT_EQ(st.st_open(&h, &long_ref), 0);
  EXPECT_EQ(h, sentinel);
}

TEST(InputStream, ReadSeekQuery) {
  StreamTable st = service();
  std::string path = vxtest::temp_dir("is") + "/f.bin";
  vxtest::write_file(path, "0123456789", 10);
  void* h = nullptr;
  TextRef ref{path.c_str(), TEXT_ANSI};
  ASSERT_EQ(st.st_open(&h, &ref), 1);
  char buf[8];
  EXPECT_EQ(st.st_read(h, buf, 4), 4u);
  EXPECT_EQ(st.st_seek(h, 9, 0, 0), 1);
  EXPECT_EQ(st.st_read(h, buf, 8), 1u);
  EXPECT_EQ(st.st_read(h, buf, 8), 0u) << "after the end";
  StreamQuery q{};
  q.keep = 0xDEAD;
  ASSERT_EQ(st.st_query(h, SQ_LENGTH, &q), 1);
  EXPECT_EQ(q.what, 0u);
  EXPECT_EQ(q.keep, 0xDEADu);
  EXPECT_EQ(q.answer.length.low, 10u);
  EXPECT_EQ(q.answer.length.high, 0u);
  ASSERT_EQ(st.st_query(h, SQ_DESCRIPTION, &q), 1);
  EXPECT_EQ(q.answer.description.name.type, static_cast<uint32_t>(TEXT_ANSI));
  EXPECT_STREQ(static_cast<const char*>(q.answer.description.name.text), "") << "an empty name";
  ASSERT_EQ(st.st_query(h, SQ_CAN_SEEK, &q), 1);
  EXPECT_EQ(q.answer.words[0], 1u);
  EXPECT_EQ(st.st_query(h, SQ_FRAME_COUNT, &q), 0);
  st.st_close(h);
  // Null handles.
  EXPECT_EQ(st.st_read(nullptr, buf, 1), 0u);
  EXPECT_EQ(st.st_seek(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(st.st_query(nullptr, 0, &q), 0);
  st.st_close(nullptr);
}

TEST(InputStream, FiveGibFileReportsItsWholeLength) {
  StreamTable st = service();
  std::string path = vxtest::temp_dir("big") + "/sparse";
  vxk_file* w = vxk_file_create(path.c_str());
  ASSERT_TRUE(w);
  vxk_file_seek(w, (5ull << 30) - 1);
  vxk_file_write(w, "x", 1);
  vxk_file_close(w);
  void* h = nullptr;
  TextRef ref{path.c_str(), TEXT_ANSI};
  ASSERT_EQ(st.st_open(&h, &ref), 1);
  StreamQuery q{};
  ASSERT_EQ(st.st_query(h, SQ_LENGTH, &q), 1);
  EXPECT_EQ(q.answer.length.low, 1u << 30);
  EXPECT_EQ(q.answer.length.high, 1u) << "the high word carries the rest of the length";
  // A 64-bit offset reaches the last byte.
  ASSERT_EQ(st.st_seek(h, 0x3FFFFFFFu, 1, 0), 1);
  char c = 0;
  EXPECT_EQ(st.st_read(h, &c, 1), 1u);
  EXPECT_EQ(c, 'x');
  st.st_close(h);
}

TEST(InputStream, HostServicesCarryTheFileStream) {
  HostServices host;
  std::memset(&host, 0xAB, sizeof host);
  vx_main_window_fn mw = [] { return static_cast<vx_hwnd>(nullptr); };
  vx::host_services_build(&host, mw);
  EXPECT_EQ(host.magic, 0x00200001u);
  EXPECT_EQ(host.file_stream.st_entry, nullptr);
  EXPECT_EQ(host.file_stream.st_probe, nullptr);
  EXPECT_NE(host.file_stream.st_open, nullptr);
  EXPECT_NE(host.file_stream.st_query, nullptr);
  for (uintptr_t z : host.zero) EXPECT_EQ(z, 0u);
  EXPECT_EQ(host.main_window, mw);
}

}  // namespace
