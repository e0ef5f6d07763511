// Reading an open file whole: every byte from its start whatever its offset,
// never more than asked, and on past the size it states (files in /proc
// state none).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/readFile.h"
#include "test_scratch.h"

namespace {

// A file of `size` bytes that differ from their neighbours, so a byte read
// from the wrong place shows.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

TEST(ReadFile, WholeFromItsStartAndNoMoreThanAsked) {
  ScratchDir dir;
  const struct {
    size_t size, most, expected;
  } cases[] = {
      {0, 100, 0},                // empty
      {10, 100, 10},              // smaller than the first read
      {200000, 1000000, 200000},  // larger than one step
      {200000, 200000, 200000},   // exactly what is asked
      {200000, 65537, 65537},     // cut at what is asked
      {200000, 0, 0},             // nothing asked
  };
  for (const auto& c : cases) {
    const std::string path = dir / ("f" + std::to_string(c.size) + "_" + std::to_string(c.most));
    const std::string bytes = patterned(c.size);
    std::ofstream(path, std::ios::binary) << bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const off_t before = lseek(fd, 5, SEEK_SET);
    ASSERT_EQ(before, 5);
    std::string read;
    EXPECT_EQ(readFile(fd, c.most, read), "") << path;
    EXPECT_EQ(read, bytes.substr(0, c.expected)) << path;
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), before) << path << ": the offset moved";
    close(fd);
  }
}

TEST(ReadFile, OnPastTheSizeAFileStates) {
  // /proc/self/status states a size of 0 and holds a few hundred bytes.
  const int fd = open("/proc/self/status", O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string read;
  EXPECT_EQ(readFile(fd, 1 << 20, read), "");
  close(fd);
  EXPECT_NE(read.find("Name:"), std::string::npos) << read;
}

TEST(ReadFile, AFailedReadSaysWhy) {
  // A directory opens but does not read.
  const int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string read;
  EXPECT_EQ(readFile(fd, 100, read), strerror(EISDIR));
  EXPECT_TRUE(read.empty());
  close(fd);
}

}  // namespace
