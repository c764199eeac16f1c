// The driver list file and the host calls without a current driver.
#include <gtest/gtest.h>

#include "platform/asio/vxasio.h"
#include "testing/fixtures.h"

namespace {

TEST(AsioDriverList, LinesCommentsAndMissingFiles) {
  const std::string dir = vxtest::temp_dir("asiolist") + "/";
  ASSERT_TRUE(vxtest::write_file(dir + "a.so", "x", 1));
  ASSERT_TRUE(vxtest::write_file(dir + "b.so", "x", 1));
  const std::string text =
      "# a comment = not a driver\n"
      "  First Driver  =  a.so  \r\n"
      "Gone = missing.so\n"
      "no equals sign here\n"
      "\n"
      " = b.so\n"
      "Absolute = " + dir + "b.so\n";
  const auto list = vxasio::parse_driver_list(text, dir);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "First Driver");
  EXPECT_EQ(list[0].class_id, "a.so");
  EXPECT_EQ(list[0].path, dir + "a.so");
  EXPECT_EQ(list[1].name, "b.so") << "a nameless entry is named by its file";
  EXPECT_EQ(list[2].path, dir + "b.so");
  EXPECT_EQ(list[2].object, nullptr);

  // read_driver_list resolves against the list file's folder; a missing list is empty.
  ASSERT_TRUE(vxtest::write_file(dir + "list", text.data(), text.size()));
  EXPECT_EQ(vxasio::read_driver_list((dir + "list").c_str()).size(), 3u);
  EXPECT_TRUE(vxasio::read_driver_list((dir + "none").c_str()).empty());
  // A file that is no driver does not load.
  vxasio::DriverEntry e = list[0];
  EXPECT_EQ(vxasio::create_driver(&e), 0);
}

TEST(AsioDriverList, HostCallsWithoutADriver) {
  vxasio_set_current(nullptr);
  int32_t a, b;
  EXPECT_EQ(ASIOGetChannels(&a, &b), ASE_NOT_PRESENT);
  EXPECT_EQ(ASIOStart(), ASE_NOT_PRESENT);
  EXPECT_EQ(ASIOExit(), ASE_NOT_PRESENT);
  EXPECT_EQ(ASIOInit(nullptr), ASE_NOT_PRESENT);
}

}  // namespace
