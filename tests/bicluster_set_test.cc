// Biclusters in memory: a run handed over one bicluster at a time and
// stopped early, and the reader's refusals.
#include "bicluster_set.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "init_bicluster.h"
#include "test_files.h"

namespace init_bicluster {
namespace {

// Keeps the biclusters it is handed, and stops the run after `last`.
class stopping_visitor final : public bicluster_visitor {
 public:
  explicit stopping_visitor(int32_t last) : last_(last) {}
  bool visit(int32_t index, const int32_t* free_rows, std::size_t count) override {
    indices.push_back(index);
    rows.emplace_back(free_rows, free_rows + count);
    return index < last_;
  }
  std::vector<int32_t> indices;
  std::vector<std::vector<int32_t>> rows;

 private:
  int32_t last_;
};

TEST(DrawBiclusters, HandsOverEachBiclusterUntilTheVisitorStops) {
  const run_params params = params_from("50 4 6 1 9 3 2");
  bicluster_set whole;
  ASSERT_EQ(draw_biclusters(params, 5, whole), 0);
  for (const int32_t last : {0, 2, 5, 100}) {
    stopping_visitor visitor(last);
    // Stopping at the last bicluster stops nothing.
    EXPECT_EQ(draw_biclusters(params, 5, visitor), last < 5 ? ECANCELED : 0) << last;
    const std::size_t visited = static_cast<std::size_t>(std::min(last, 5) + 1);
    ASSERT_EQ(visitor.indices.size(), visited) << last;
    for (std::size_t i = 0; i < visited; ++i) {
      EXPECT_EQ(visitor.indices[i], static_cast<int32_t>(i));
      const std::vector<int32_t> expected(whole.rows.begin() + whole.offsets[i],
                                          whole.rows.begin() + whole.offsets[i + 1]);
      EXPECT_EQ(visitor.rows[i], expected) << last << ", bicluster " << i;
    }
  }
}

// A visitor asked whether to stop, within one bicluster of every row.
class interrupting_visitor final : public bicluster_visitor {
 public:
  bool visit(int32_t, const int32_t*, std::size_t) override {
    ++visited;
    return true;
  }
  bool should_stop() override { return ++asked == 2; }
  int visited = 0;
  int asked = 0;
};

TEST(DrawBiclusters, StopsWithinABiclusterWhenAsked) {
  const run_params params = params_from("4000000 1 2 4000000 4000000 -1 -1");
  interrupting_visitor visitor;
  EXPECT_EQ(draw_biclusters(params, 1, visitor), ECANCELED);
  EXPECT_EQ(visitor.asked, 2);
  EXPECT_EQ(visitor.visited, 0);
  // Collected whole, the run leaves nothing.
  int asked = 0;
  bicluster_set set;
  EXPECT_EQ(draw_biclusters(params, 1, set, [&] { return ++asked == 2; }), ECANCELED);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(set.offsets.empty() && set.rows.empty());
}

TEST(DrawBiclusters, ReportsMemoryThatCannotBeHad) {
  const run_params params = params_from("2147483647 4 2147483647 2147483647 2147483647 -1 2");
  bicluster_set set;
  set.rows = {1, 2};
  EXPECT_EQ(draw_biclusters(params, 1, set), ENOMEM);
  EXPECT_TRUE(set.rows.empty());
}

// An address-space limit cannot be combined with AddressSanitizer's shadow,
// nor with an emulator's reserve.
// Windows has no fork.
#if !defined(__SANITIZE_ADDRESS__) && !defined(TOOL_UNDER_EMULATOR) && !defined(_WIN32)
// What `draw` returns in a child process whose address space may grow by
// `room` bytes beyond what it holds.
int in_a_child_with_room(const std::function<int()>& draw, rlim_t room) {
  const pid_t child = fork();
  if (child == 0) {
    // A child that loops must not outlive a test that the runner ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    const rlimit address_space = {limit, limit};
    _exit(setrlimit(RLIMIT_AS, &address_space) == 0 ? draw() : 255);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows that outgrow the memory in the middle of a run are a want of memory,
// not a stop, whether the run is collected whole or handed over.
TEST(DrawBiclusters, RowsThatOutgrowTheMemoryAreAWantOfIt) {
  const run_params spread = params_from("10000000 4 40 1 10000000 -1 2");
  EXPECT_EQ(in_a_child_with_room(
                [&] {
                  bicluster_set set;
                  return draw_biclusters(spread, 1, set);
                },
                rlim_t{300} << 20),
            ENOMEM);
  const run_params large = params_from("200000000 4 1 150000000 150000000 -1 2");
  EXPECT_EQ(in_a_child_with_room(
                [&] {
                  stopping_visitor visitor(1);
                  return draw_biclusters(large, 1, visitor);
                },
                rlim_t{300} << 20),
            ENOMEM);
}
#endif

// One line of each record of a good file changed at a time, and what the
// reader says of it: the table the R and Python tests read too.
TEST(ReadBiclusters, RefusesEachMalformedFormAtItsLine) {
  const auto rows = read_table("malformed.tsv");
  ASSERT_GE(rows.size(), 50u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u) << row[0];
    bicluster_set set;
    const std::string text = unescape(row[0]);
    const auto refusal = read_biclusters(text, set, std::stoi(row[1]), std::stoi(row[2]));
    EXPECT_EQ(refusal.value_or(""), row[3]) << row[0];
  }
}

// What a file leaves open is taken as small as it allows; what it writes
// back is its own bytes.
TEST(ReadBiclusters, InfersTheSmallestMatrixAndWritesTheFileBack) {
  const auto rows = read_table("inferred.tsv");
  for (const auto& row : rows) {
    bicluster_set set;
    const std::string text = unescape(row[0]);
    ASSERT_FALSE(read_biclusters(text, set).has_value()) << row[0];
    EXPECT_EQ(
        (std::vector<int64_t>{set.num_rows, set.num_columns, set.fixed_row, set.fixed_column}),
        numbers_of(row[1]))
        << row[0];
    EXPECT_EQ(set.offsets, numbers_of(row[2])) << row[0];
    EXPECT_EQ(std::vector<int64_t>(set.rows.begin(), set.rows.end()), numbers_of(row[3])) << row[0];
    string_sink written;
    EXPECT_EQ(write_biclusters(set, written), 0);
    EXPECT_EQ(written.text(), text);
  }
  EXPECT_EQ(rows.size(), 5u);
  bicluster_set set;
  EXPECT_EQ(read_bicluster_file("/nonexistent/b", set).value_or(""),
            "/nonexistent/b: No such file or directory");
  ASSERT_FALSE(read_bicluster_file(std::string(TEST_DATA_DIR) + "/example.txt", set));
  EXPECT_EQ(set.size(), 2u);
}

// Files read a block at a time, from a regular file and through a FIFO, say
// what the same bytes say when read whole, wherever the blocks part them:
// lists longer than a block, a change past the first block, a cut end.
TEST(ReadBiclusters, FromAFileOrAPipeAsFromTheBytes) {
  const auto file_of = [](const std::string& numbers) {
    string_sink sink;
    EXPECT_EQ(write_biclusters(params_from(numbers), 5, sink), 0);
    return sink.text();
  };
  // Column lists of 1.3 MB, and free-row lists of 2.6 MB.
  const std::string wide = file_of("100 200000 3 5 5 -1 7");
  const std::string tall = file_of("10000000 3 3 350000 350000 -1 -1");
  std::string changed_column = wide;
  changed_column[wide.size() - 200000] = '9';
  std::string repeated_row = tall;
  const std::size_t second = tall.find('\n', tall.find("BICLUSTER 1")) + 1;
  const std::size_t row = tall.find(' ', second + (std::size_t{3} << 20) - tall.size() / 3) + 1;
  repeated_row.replace(row, tall.find(' ', row) - row,
                       tall.substr(second, tall.find(' ', second) - second));
  const std::string texts[] = {wide,
                               tall,
                               changed_column,
                               repeated_row,
                               wide.substr(0, wide.size() - 3),
                               tall + "BICLUSTER 3\n-1\n5 5 \n"};
  const std::string path = std::string(testing::TempDir()) + "/init_bicluster_read_test";
  for (const std::string& text : texts) {
    bicluster_set whole;
    const std::string said = read_biclusters(text, whole).value_or("read");
    for (const bool through_a_pipe : {false, true}) {
      std::filesystem::remove(path);
      std::thread writer;
      if (through_a_pipe) {
#if defined(_WIN32)
        // Windows has no named pipe in its file system.
        continue;
#else
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer = std::thread([&] {
          // A reader that stops early makes the writes fail, not end the
          // process.
          sigset_t pipe;
          sigemptyset(&pipe);
          sigaddset(&pipe, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
          std::ofstream(path, std::ios::binary) << text;
        });
#endif
      } else {
        std::ofstream(path, std::ios::binary) << text;
      }
      bicluster_set read;
      EXPECT_EQ(read_bicluster_file(path, read).value_or("read"), said)
          << (through_a_pipe ? "pipe" : "file") << ", " << text.size() << " bytes";
      if (through_a_pipe) writer.join();
      EXPECT_TRUE(said != "read" || read == whole);
    }
  }
  std::filesystem::remove(path);
}

// Input that is wrong from its first byte is refused there, after a block of
// it, however much more it would give; and no descriptor stays open. Linux's
// endless devices and /proc tell.
#if !defined(_WIN32)
TEST(ReadBiclusters, EndlessInputIsRefusedAtItsFirstLine) {
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  std::string zeros;
  for (int byte = 0; byte < 24; ++byte) zeros += "\\x00";
  const auto before = open_descriptors();
  for (int i = 0; i < 10; ++i) {
    bicluster_set set;
    EXPECT_FALSE(read_bicluster_file(std::string(TEST_DATA_DIR) + "/example.txt", set));
    EXPECT_EQ(read_bicluster_file("/dev/zero", set).value_or(""),
              "line 1: 'BICLUSTER 0', found '" + zeros + "...'");
    EXPECT_EQ(read_bicluster_file("/dev/urandom", set).value_or("").substr(0, 30),
              "line 1: 'BICLUSTER 0', found '");
  }
  EXPECT_EQ(open_descriptors(), before);
}
#endif

}  // namespace
}  // namespace init_bicluster
