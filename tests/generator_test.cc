#include "generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "init_bicluster.h"
#include "reference_model.h"
#include "test_files.h"
#include "test_watchdog.h"
#include "vector_path.h"

namespace init_bicluster {
namespace {

std::string generate(const run_params& params, uint32_t seed) {
  bicluster_generator generator(params, seed);
  EXPECT_EQ(generator.prepare(), shortage::none);
  string_sink sink;
  EXPECT_EQ(generator.write(sink), 0);
  return sink.text();
}

// One line of a table of known answers: a name, a seed, the seven numeric
// arguments in their command-line spelling, then what the table adds.
struct known_answer {
  std::string name;
  uint32_t seed = 0;
  std::vector<std::string> arguments;
  run_params params;
  std::vector<std::string> more;
};

std::vector<known_answer> read_known_answers(const std::string& table) {
  std::vector<known_answer> answers;
  for (const std::vector<std::string>& row : read_table(table)) {
    known_answer& answer = answers.emplace_back();
    answer.name = row[0];
    answer.seed = static_cast<uint32_t>(std::stoul(row[1]));
    std::istringstream arguments(row[2]);
    for (std::string argument; arguments >> argument;) answer.arguments.push_back(argument);
    answer.params = params_from(row[2]);
    answer.more.assign(row.begin() + 3, row.end());
  }
  return answers;
}

// The run drawn into memory is what reading `text`, its file, gives (with
// the dimensions given, and inferred where the file tells them), and writes
// `text` again.
void expect_drawn_as_written(const run_params& params, uint32_t seed, const std::string& text) {
  bicluster_set drawn;
  ASSERT_EQ(draw_biclusters(params, seed, drawn), 0);
  string_sink written;
  EXPECT_EQ(write_biclusters(drawn, written), 0);
  EXPECT_TRUE(written.text() == text) << "written from memory";
  bicluster_set read;
  const std::optional<std::string> refusal =
      read_biclusters(text, read, params.num_rows, params.num_columns);
  ASSERT_FALSE(refusal.has_value()) << *refusal;
  // An empty file tells no fixed row or column, and no file a column count
  // below 0.
  if (params.num_biclusters > 0 && params.num_columns >= 0) {
    EXPECT_TRUE(read == drawn) << "read back";
  } else {
    EXPECT_EQ(read.offsets, drawn.offsets);
    EXPECT_EQ(read.rows, drawn.rows);
  }
  if (params.num_biclusters > 0 && params.fixed_column < params.num_columns - 1) {
    ASSERT_FALSE(read_biclusters(text, read).has_value());
    EXPECT_EQ(read.num_columns, std::max(params.num_columns, 0));
    EXPECT_EQ(read.offsets, drawn.offsets);
  }
}

// NAME.txt holds the exact file of each line of cases.tsv, whose last column
// is the seven numbers as the tool reads their spelling: leniently, each
// argument in its place, the path whole, and a ninth argument left alone.
TEST(Generator, WritesTheKnownAnswersExactly) {
  const std::vector<known_answer> answers = read_known_answers("cases.tsv");
  for (const known_answer& answer : answers) {
    ASSERT_EQ(answer.arguments.size(), 7u) << answer.name;
    const std::vector<int64_t> numbers = numbers_of(answer.more.at(0));
    std::vector<const char*> argv;
    for (std::size_t i = 0; i < answer.arguments.size(); ++i) {
      EXPECT_EQ(convert_argument(answer.arguments[i].c_str()), numbers.at(i)) << answer.name;
      argv.push_back(answer.arguments[i].c_str());
    }
    argv.insert(argv.end(), {"out file.txt", "ignored"});
    const run_params params = parse_run_params(argv.data());
    EXPECT_EQ((std::vector<int64_t>{params.num_rows, params.num_columns, params.num_biclusters,
                                    params.min_rows, params.max_rows, params.fixed_row,
                                    params.fixed_column}),
              numbers)
        << answer.name;
    EXPECT_EQ(params.output_filename, "out file.txt");
    ASSERT_FALSE(check_run_params(params).has_value()) << answer.name;
    const std::string known = read_file(std::string(TEST_DATA_DIR) + "/" + answer.name + ".txt");
    EXPECT_EQ(generate(params, answer.seed), known) << answer.name;
    string_sink sink;
    EXPECT_EQ(write_biclusters(params, answer.seed, sink), 0) << answer.name;
    EXPECT_EQ(sink.text(), known) << answer.name << ", through write_biclusters";
    expect_drawn_as_written(params, answer.seed, known);
  }
  EXPECT_EQ(answers.size(), 7u);
}

TEST(Generator, SameSeedSameFileOtherSeedOtherFile) {
  const run_params params = params_from("1000 10 20 5 50 3 4");
  EXPECT_EQ(generate(params, 5), generate(params, 5));
  EXPECT_NE(generate(params, 5), generate(params, 6));
}

using file_pointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Appends what it is given to `file` or, when `compare`, compares it block by
// block with the file from its start.
class stream_sink final : public output_sink {
 public:
  stream_sink(std::FILE* file, bool compare) : file_(file), compare_(compare) { std::rewind(file); }

  int write(std::string_view bytes) override {
    if (!compare_)
      return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() ? 0 : EIO;
    while (!bytes.empty() && same_) {
      const std::size_t size = std::min(bytes.size(), block_.size());
      same_ = std::fread(block_.data(), 1, size, file_) == size &&
              bytes.substr(0, size) == std::string_view(block_.data(), size);
      bytes.remove_prefix(size);
    }
    return 0;
  }

  // Whether every byte given was the file's and the file has no more.
  bool same() { return same_ && std::fgetc(file_) == EOF; }

 private:
  std::FILE* file_;
  bool compare_;
  std::vector<char> block_ = std::vector<char>(std::size_t{1} << 16);
  bool same_ = true;
};

// The file of `params` and `seed` is the model's, and the same run drawn into
// memory is what reading that file gives, and writes the same bytes.
void expect_same_as_reference(const run_params& params, uint32_t seed) {
  ASSERT_FALSE(check_run_params(params).has_value());
  const file_pointer model(std::tmpfile(), std::fclose);
  ASSERT_NE(model, nullptr);
  ASSERT_GE(write_reference_file(params, seed, model.get()), 0);
  const std::string text = generate(params, seed);
  stream_sink compared(model.get(), true);
  compared.write(text);
  ASSERT_TRUE(compared.same()) << "seed " << seed << ", arguments " << params.num_rows << " "
                               << params.num_columns << " " << params.num_biclusters << " "
                               << params.min_rows << " " << params.max_rows << " "
                               << params.fixed_row << " " << params.fixed_column;
  expect_drawn_as_written(params, seed, text);
}

// The boundary lines of model_runs.tsv, each with several seeds, then random
// argument sets around them: sizes at and below zero, every row taken, fixed
// rows and columns in and out of range, no columns.
TEST(Generator, MatchesTheStraightforwardModel) {
  int lines = 0;
  for (const std::vector<std::string>& row : read_table("model_runs.tsv")) {
    if (row[0] != "boundary") continue;
    ++lines;
    std::istringstream seeds(row[1]);
    for (uint32_t seed; seeds >> seed;) expect_same_as_reference(params_from(row[2]), seed);
  }
  EXPECT_EQ(lines, 15);
  std::mt19937 choose(20261208);
  auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(choose);
  };
  for (int trial = 0; trial < 400; ++trial) {
    run_params params;
    params.num_rows = pick(0, 1) == 0 ? pick(0, 12) : pick(13, 5000);
    params.num_columns = pick(-3, 40);
    params.num_biclusters = pick(-2, 30);
    params.max_rows = pick(0, 3) == 0 ? params.num_rows : pick(-4, params.num_rows);
    params.min_rows =
        pick(0, 3) == 0 ? params.max_rows : pick(params.max_rows - 8, params.max_rows);
    params.fixed_row = params.num_rows > 0 && pick(0, 1) == 0 ? pick(0, params.num_rows - 1) : -1;
    params.fixed_column = pick(-3, params.num_columns + 2);
    expect_same_as_reference(params, static_cast<uint32_t>(choose()));
  }
}

// The vector paths this processor runs, the baseline included.
std::vector<vector_path> runnable_vector_paths() {
  std::vector<vector_path> paths;
  for (const vector_path path : k_vector_paths) {
    if (static_cast<int>(path) <= static_cast<int>(best_vector_path())) paths.push_back(path);
  }
  return paths;
}

std::string path_name(const ::testing::TestParamInfo<vector_path>& info) {
  static constexpr const char* k_names[] = {"baseline", "avx2", "avx512"};
  return k_names[static_cast<int>(info.param)];
}

// Runs a test on one vector path and goes back to the best one after it.
class OnPath : public ::testing::TestWithParam<vector_path> {
 protected:
  void SetUp() override { ASSERT_TRUE(select_vector_path(GetParam())); }
  void TearDown() override { select_vector_path(best_vector_path()); }
};

// The table-kind lines of model_runs.tsv: enough biclusters for wider table
// entries, and batches that end in the middle of the generator's blocks. At each width boundary the
// matrix has rows enough that the last biclusters still draw rows no bicluster took, so a stamp
// that wraps to the value of an untouched row changes the draws. Matrices too large for stamps take
// bits, cleared through the list of a bicluster's rows or, for one that takes most rows, wholly.
// Biclusters that take every row reach the summaries and filters of the last free rows, with and
// without a fixed row, on bits and on stamps of every width.
TEST_P(OnPath, MatchesTheModelForEveryTableKind) {
  int lines = 0;
  for (const std::vector<std::string>& row : read_table("model_runs.tsv")) {
    if (row[0] != "table kind") continue;
    ++lines;
    expect_same_as_reference(params_from(row[2]), static_cast<uint32_t>(std::stoul(row[1])));
  }
  EXPECT_EQ(lines, 19);
}

// Each line of large.tsv adds the length and SHA-256 digest of the exact
// file, from an independent model; check_digests.sh checks the tool's file
// with them (the model here would take minutes and gigabytes). Here every
// vector path writes the baseline's bytes, streamed and drawn into memory.
// These runs reach what small ones cannot: huge pages for a large table,
// every row of a bit table taken with the fixed row near the end, spreads of
// sizes of 2^31 and more, and four-byte stamps.
class LargeRuns : public OnPath {};

TEST_P(LargeRuns, WriteTheBaselinesBytes) {
  test_watchdog::allow_seconds(30);
  const std::vector<known_answer> answers = read_known_answers("large.tsv");
  for (const known_answer& answer : answers) {
    ASSERT_FALSE(check_run_params(answer.params).has_value()) << answer.name;
    const file_pointer baseline(std::tmpfile(), std::fclose);
    ASSERT_NE(baseline, nullptr);
    ASSERT_TRUE(select_vector_path(vector_path::baseline));
    stream_sink written(baseline.get(), false);
    EXPECT_EQ(write_biclusters(answer.params, answer.seed, written), 0) << answer.name;
    EXPECT_EQ(std::to_string(std::ftell(baseline.get())), answer.more.at(0)) << answer.name;
    ASSERT_TRUE(select_vector_path(GetParam()));
    if (GetParam() != vector_path::baseline) {
      stream_sink streamed(baseline.get(), true);
      EXPECT_EQ(write_biclusters(answer.params, answer.seed, streamed), 0) << answer.name;
      EXPECT_TRUE(streamed.same()) << answer.name;
    }
    // The same run drawn into memory, then written.
    bicluster_set drawn;
    ASSERT_EQ(draw_biclusters(answer.params, answer.seed, drawn), 0) << answer.name;
    stream_sink from_memory(baseline.get(), true);
    EXPECT_EQ(write_biclusters(drawn, from_memory), 0) << answer.name;
    EXPECT_TRUE(from_memory.same()) << answer.name << ", from memory";
  }
  EXPECT_EQ(answers.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Every, OnPath, ::testing::ValuesIn(runnable_vector_paths()), path_name);
INSTANTIATE_TEST_SUITE_P(Every, LargeRuns, ::testing::ValuesIn(runnable_vector_paths()), path_name);

}  // namespace
}  // namespace init_bicluster
