// The Windows layer: output files that take the path's place whole, by
// UTF-8 names; refusals as other systems refuse; a path that changed during
// the run; memory and input files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "output_sink.h"
#include "platform.h"
#include "test_watchdog.h"

namespace init_bicluster {
namespace {

constexpr char k_record[] = "BICLUSTER 0\n-1\n\n-1\n\n";

// The path of the UTF-8 name `name`.
std::filesystem::path path_of(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string contents_of(const std::string& name) {
  std::ifstream in(path_of(name), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void put(const std::string& name, const std::string& contents) {
  std::ofstream(path_of(name), std::ios::binary | std::ios::trunc) << contents;
}

// A new folder for one test.
std::string fresh_folder(const std::string& name) {
  const std::string folder = test_watchdog::scratch_folder() + "/" + name;
  std::filesystem::remove_all(path_of(folder));
  std::filesystem::create_directories(path_of(folder));
  return folder;
}

// How many entries of `folder` are hidden files (left by a run).
int hidden_files_in(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path_of(folder))) {
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
      ++count;
    }
  }
  return count;
}

// What happens between a run's write and its close.
enum class meanwhile {
  nothing,
  abandoned,      // the run ends without closing
  replaced,       // another program puts a file of its own at the path
  hidden_before,  // (before the run) the old file is marked hidden
};

// Opens `path`, writes the record, lets `step` happen and closes the file
// (unless abandoned). Returns the errors of open, write and close.
std::string written(const std::string& path, meanwhile step = meanwhile::nothing) {
  const std::wstring wide = path_of(path).wstring();
  if (step == meanwhile::hidden_before) {
    EXPECT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
  int error = 0;
  const std::unique_ptr<file_sink> sink = file_sink::open(path, &error);
  if (sink == nullptr) return "open " + std::to_string(error);
  const int write_error = sink->write(k_record);
  if (step == meanwhile::replaced) {
    put(path + ".other", "other\n");
    std::filesystem::rename(path_of(path + ".other"), path_of(path));
  }
  const int close_error = step != meanwhile::abandoned ? sink->close() : 0;
  if (step == meanwhile::hidden_before) {
    EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << path;
  }
  return "write " + std::to_string(write_error) + ", close " + std::to_string(close_error);
}

TEST(WindowsLayer, EachPathGetsItsFileWholeOrIsRefusedAsElsewhere) {
  const std::string folder = fresh_folder("paths");
  std::filesystem::create_directory(path_of(folder + "/a folder"));
  for (const char* old : {"/old.txt", "/\xe6\x97\xa5\xe6\x9c\xac-old.txt", "/relative-old.txt",
                          "/abandoned-old.txt", "/changed-old.txt", "/hidden-old.txt"}) {
    put(folder + old, "old\n");
  }
  // Relative paths are relative to the test's folder.
  const std::filesystem::path working_folder = std::filesystem::current_path();
  std::filesystem::current_path(path_of(folder));
  const std::string done = "write 0, close 0";
  const std::string changed = "write 0, close " + std::to_string(k_path_changed);
  const struct {
    std::string path;
    std::string result;
    std::string contents;  // what the path holds after; "-" for nothing, "?" unread
    meanwhile step = meanwhile::nothing;
  } cases[] = {
      {folder + "/new.txt", done, k_record},
      {folder + "/old.txt", done, k_record},
      {folder + "\\old.txt", done, k_record},
      {folder + "/\xe6\x97\xa5\xe6\x9c\xac.txt", done, k_record},
      {folder + "/\xe6\x97\xa5\xe6\x9c\xac-old.txt", done, k_record},
      {"relative-old.txt", done, k_record},
      {"relative-new.txt", done, k_record},
      {folder + "/a folder", "open " + std::to_string(EISDIR), "?"},
      {folder + "/missing/f", "open " + std::to_string(ENOENT), "-"},
      {"", "open " + std::to_string(ENOENT), "?"},
      {"NUL", done, "?"},
      // An abandoned run leaves the path as it was.
      {folder + "/abandoned-old.txt", done, "old\n", meanwhile::abandoned},
      {folder + "/abandoned-new.txt", done, "-", meanwhile::abandoned},
      // A path changed during the run keeps the other program's file.
      {folder + "/changed-old.txt", changed, "other\n", meanwhile::replaced},
      {folder + "/changed-new.txt", changed, "other\n", meanwhile::replaced},
      // An old file keeps its attributes.
      {folder + "/hidden-old.txt", done, k_record, meanwhile::hidden_before},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.path, c.step), c.result) << c.path;
    if (c.contents == "-") {
      EXPECT_FALSE(std::filesystem::exists(path_of(c.path))) << c.path;
    } else if (c.contents != "?") {
      EXPECT_EQ(contents_of(c.path), c.contents) << c.path;
    }
    EXPECT_EQ(hidden_files_in(folder), c.step == meanwhile::hidden_before ? 1 : 0) << c.path;
  }
  std::filesystem::current_path(working_folder);
  const DWORD attributes = GetFileAttributesW(path_of(folder + "/new.txt").c_str());
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_STREQ(describe_outcome(k_path_changed), "another program changed the path during the run");
}

TEST(WindowsLayer, MemoryIsZeroedAndKeepsItsBytesAsItGrows) {
  char* memory = static_cast<char*>(allocate_zeroed(1000, false));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory[0] | memory[999], 0);
  std::memset(memory, 7, 1000);
  char* grown = static_cast<char*>(grow_zeroed(memory, 1000, 1 << 20));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[999], 7);
  EXPECT_EQ(grown[1000] | grown[(1 << 20) - 1], 0);
  release_zeroed(grown, 1 << 20);
  EXPECT_EQ(allocate_zeroed(~std::size_t{0} - 4096, false), nullptr);
}

TEST(WindowsLayer, InputFilesOpenByTheirUtf8Names) {
  const std::string folder = fresh_folder("input");
  const std::string path = folder + "/\xe6\x97\xa5\xe6\x9c\xac.txt";
  put(path, k_record);
  int error = 0;
  const int descriptor = open_input_file(path, &error);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(input_file_size(descriptor), static_cast<int64_t>(std::strlen(k_record)));
  char buffer[64] = {};
  EXPECT_EQ(read_input(descriptor, buffer, sizeof buffer, {}, &error),
            static_cast<int64_t>(std::strlen(k_record)));
  EXPECT_STREQ(buffer, k_record);
  EXPECT_EQ(read_input(descriptor, buffer, sizeof buffer, {}, &error), 0);
  close_input_file(descriptor);
  EXPECT_EQ(open_input_file(folder, &error), -1);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(open_input_file(folder + "/missing", &error), -1);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace init_bicluster
