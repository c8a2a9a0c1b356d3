#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fio/fio.h"
#include "fio/fio_line_reader.h"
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

TEST_F(FioTest, OutputFilesAreWrittenWholeOrNotAtAll) {
  const std::string file = path("out.json");
  std::string error;
  ASSERT_TRUE(fio_write_file(file, "first", error)) << error;
  ASSERT_TRUE(fio_write_file(file, "second", error)) << error;
  EXPECT_EQ(contents(file), "second");
  // A failed write leaves the old file as it was and no temporary beside it.
  const struct {
    std::string path;
    const char* expected;
  } failures[] = {
      {m_dir, "is a directory"},
      {path("missing/out.json"), "cannot write the file: No such file or directory"},
  };
  for (const auto& f : failures) {
    EXPECT_FALSE(fio_write_file(f.path, "third", error)) << f.path;
    EXPECT_EQ(error, f.expected);
    EXPECT_FALSE(fio_check_writable(f.path, error)) << f.path;
  }
  EXPECT_EQ(contents(file), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

// The temporary file is made anew beside the output, never opened through
// whatever stands at a guessable name: a symbolic link placed at the old
// name ("OUT.tmp<pid>") kept its target, and the output gets the usual mode
// under the umask (mkstemp's 0600 would hide it from the group).
TEST_F(FioTest, TheTemporaryFileIsNeverAnExistingOne) {
  const std::string file = path("out.json");
  const std::string victim = path("victim.txt");
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, file + ".tmp" + std::to_string(::getpid()));
  const mode_t saved = ::umask(022);
  std::string error;
  const bool checked = fio_check_writable(file, error);
  const bool written = fio_write_file(file, "text", error);
  ::umask(saved);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_EQ(contents(file), "text");
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));
  // Only the output, the victim and the link are left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 3);
}

// A file written over keeps its permission bits: one the user made private
// stays private, one open to the group stays open whatever the umask. A new
// file has 0666 under the umask.
TEST_F(FioTest, AFileWrittenOverKeepsItsMode) {
  const mode_t saved = ::umask(022);
  std::string error;
  for (const mode_t mode : {0600, 0664, 0400}) {
    const std::string file = path("out" + std::to_string(mode) + ".json");
    ASSERT_TRUE(fio_write_file(file, "first", error)) << error;
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_TRUE(fio_write_file(file, "second", error)) << error;
    EXPECT_EQ(contents(file), "second");
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(mode)) << std::oct << mode;
  }
  ::umask(saved);
}

// Lines one at a time: "\n" and "\r\n" end a line, a last line without an
// end counts, and a line longer than the bound is refused with its number
// without reading further.
TEST_F(FioTest, LinesAreReadOneAtATime) {
  std::string error;
  ASSERT_TRUE(fio_write_file(path("a"), "one\r\n\nthree four\nfive", error));
  FIO_LINE_READER reader(path("a"), 10);
  ASSERT_TRUE(reader.is_open());
  std::vector<std::string> lines;
  for (std::string line; reader.next(line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "three four", "five"}));
  EXPECT_EQ(reader.line_number(), 4);
  EXPECT_EQ(reader.error(), "");

  ASSERT_TRUE(fio_write_file(path("long"), "abc\nabcd\nab\n", error));
  FIO_LINE_READER bounded(path("long"), 3);
  std::string line;
  EXPECT_TRUE(bounded.next(line));
  EXPECT_EQ(line, "abc");
  EXPECT_FALSE(bounded.next(line));
  EXPECT_EQ(bounded.line_number(), 2);
  EXPECT_EQ(bounded.error(), "the line is longer than the 3 bytes a line may hold");
  EXPECT_FALSE(bounded.next(line)) << "no reading after an error";

  // A device without line ends stops at the bound.
  FIO_LINE_READER zero("/dev/zero", 1000);
  EXPECT_FALSE(zero.next(line));
  EXPECT_EQ(zero.line_number(), 1);
  EXPECT_EQ(zero.error(), "the line is longer than the 1000 bytes a line may hold");

  for (const auto& [name, expected] : {std::pair<std::string, std::string>{m_dir, "is a directory, not a file"},
                                       {path("missing"), "cannot open the file: No such file or directory"}}) {
    FIO_LINE_READER missing(name, 10);
    EXPECT_FALSE(missing.is_open()) << name;
    EXPECT_FALSE(missing.next(line)) << name;
    EXPECT_EQ(missing.error(), expected);
  }
}

TEST_F(FioTest, ReadingNamesADirectory) {
  std::string text, error;
  EXPECT_FALSE(fio_read_file(m_dir, text, error));
  EXPECT_EQ(error, "is a directory, not a file");
  ASSERT_TRUE(fio_write_file(path("a"), std::string("x\0y", 3), error));
  ASSERT_TRUE(fio_read_file(path("a"), text, error));
  EXPECT_EQ(text, std::string("x\0y", 3));
}

}  // namespace
