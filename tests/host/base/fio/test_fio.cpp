#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fio/fio.h"
#include "fio/fio_stream.h"

namespace {

class FioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk_fio_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  static std::string contents(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string m_dir;
};

TEST_F(FioTest, PathParts) {
  const FIO_PATH p("vdump", "x.v");
  EXPECT_EQ(p.str(), "vdump/x.v");
  EXPECT_EQ(p.directory(), "vdump");
  EXPECT_EQ(p.file_name(), "x.v");
  EXPECT_EQ(FIO_PATH("", "x.v").str(), "x.v");
  EXPECT_EQ(FIO_PATH("x.v").directory(), "");
  EXPECT_EQ(FIO_PATH(static_cast<const char*>(nullptr)).str(), "");
}

TEST_F(FioTest, FullPathIsAbsoluteAndNarrow) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(fio_get_unc_full_path("a/b.txt"), std::string(cwd) + "/a/b.txt");
  EXPECT_EQ(fio_get_unc_full_path("/abs/x"), "/abs/x");
  EXPECT_EQ(fio_get_unc_full_path(""), "");
}

TEST_F(FioTest, ExistenceDirectoriesAndRemoval) {
  const std::string dir = path("d");
  EXPECT_FALSE(FIO_FILE_SYSTEM::exists(dir));
  EXPECT_EQ(FIO_FILE_SYSTEM::mkdir(dir), 0);
  EXPECT_TRUE(FIO_FILE_SYSTEM::exists(dir));
  EXPECT_TRUE(osi_is_directory(dir));
  EXPECT_EQ(FIO_FILE_SYSTEM::mkdir(dir), EEXIST);
  EXPECT_NE(FIO_FILE_SYSTEM::mkdir(path("missing/d")), 0) << "one level only";

  const std::string file = path("f");
  FILE* f = FIO_FILE_SYSTEM::fopen(file, "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(osi_exists(file));
  EXPECT_FALSE(osi_is_directory(file));
  EXPECT_EQ(osi_native_remove(file), 0);
  EXPECT_FALSE(osi_exists(file));
  EXPECT_NE(osi_native_remove(file), 0);
  EXPECT_EQ(FIO_FILE_SYSTEM::fopen(path("missing/f"), "w"), nullptr);
}

TEST_F(FioTest, OutputStreamOpensOnceAndAddsOutput) {
  const std::string file = path("out.txt");
  {
    std::tavrin_ofstream out;
    out.open(file.c_str(), static_cast<int>(std::ios_base::trunc));
    ASSERT_TRUE(out.is_open());
    out.open(path("other.txt").c_str());  // already open: nothing happens
    EXPECT_TRUE(out.good());
    out << "one";
  }
  EXPECT_FALSE(osi_exists(path("other.txt")));
  {
    std::tavrin_ofstream out;
    out.open(file.c_str(), static_cast<int>(std::ios_base::app));
    out << "two";
  }
  EXPECT_EQ(contents(file), "onetwo");

  std::tavrin_ifstream in;
  in.open(file.c_str());
  std::string word;
  in >> word;
  EXPECT_EQ(word, "onetwo");

  std::tavrin_ofstream failed;
  failed.open(path("missing/x").c_str());
  EXPECT_FALSE(failed.is_open());
  EXPECT_TRUE(failed.fail());
}

}  // namespace
