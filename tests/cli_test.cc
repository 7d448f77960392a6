// Runs the built executable and checks its status, messages and file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bicluster_file_check.h"
#include "cli_fixture.h"
#include "init_bicluster.h"
#include "process_runner.h"
#include "run_params.h"
#include "test_files.h"

namespace init_bicluster {
namespace {

const std::string k_usage_tail =
    ": Create initial biclusters, potentialy with fixed rows and columns\n"
    "Args: <num rows> <num columns> <num biclusters> <min rows> <max rows> "
    "<fixed row | -1> <fixed column | -1> <output filename>\n";

// What a row expects of the output path afterwards, besides a literal file.
const std::string k_none = "@none";    // nothing there (nothing was before)
const std::string k_kept = "@kept";    // "precious\n", as it was before
const std::string k_valid = "@valid";  // a file that keeps every rule of the format
std::string seed_file(uint32_t seed) { return "@seed=" + std::to_string(seed); }

// Standard output that is the usage, or the help (the usage, then the options).
const std::string k_usage = "@usage";
const std::string k_help = "@help";

struct command_row {
  std::vector<std::string> arguments;  // "@out" is the output path, "@dir" its folder
  int status;
  std::string output;  // the whole of standard output, or k_usage or k_help
  std::string error;   // the whole of standard error
  std::string file;    // the output path afterwards: k_... or seed_file(), or its bytes
  std::string program = "init_bicluster";
};

TEST_F(CommandLine, EveryCommandLineEndsAsItsRowSays) {
  std::vector<std::string> many_extra = args("300 40 12 5 60 17 39", "@out");
  for (int i = 0; i < 92; ++i) many_extra.push_back("x" + std::to_string(i));
  const std::string open_failed = "Could not open output file\n";
  std::filesystem::create_directory(directory_ + "/folder");
  std::filesystem::create_symlink("/dev/full", directory_ + "/full");
  std::vector<command_row> rows;
  for (const auto& row : read_table("command_lines.tsv")) {
    std::vector<std::string> arguments;
    for (std::size_t at = 0; !row[0].empty() && at <= row[0].size();) {
      const std::size_t space = std::min(row[0].find(' ', at), row[0].size());
      arguments.push_back(unescape(row[0].substr(at, space - at)));
      at = space + 1;
    }
    rows.push_back({arguments, std::stoi(row[1]), unescape(row[2]), unescape(row[3]),
                    unescape(row[4]), row.size() > 5 ? row[5] : "init_bicluster"});
  }
  // Rows the table cannot spell: long arguments, an empty output path, the
  // version, and what depends on the runner.
  const std::vector<command_row> more = {
      {many_extra, 0, "", "", k_valid},
      {args("--seed 1 6 4 2 2 3 4 2", "@out"), 0, "", "",
       read_file(std::string(TEST_DATA_DIR) + "/example.txt")},
      {{"--version"}, 0, "init_bicluster " INIT_BICLUSTER_VERSION "\n", "", k_kept},
      // One argument may not exceed 128 KiB on Linux; in-process runs try 1 MB.
      {args("10 3 1 1 " + std::string(128 * 1024 - 1, '9') + " -1 -1", "@out"), 1, "",
       "Min rows (1) is greater than max rows (-1)\n", k_none},
      {args("10 3 2 1 3 -1 -1", std::string(100000, 'p')), 1, "", open_failed, k_none},
      {args("10 3 2 1 3 -1 -1", ""), 1, "", open_failed, k_kept},
      // Root may open it, but /proc makes no new file: written in place.
      {args("10 3 2 1 3 -1 -1", "/proc/version"), 1, "",
       geteuid() == 0 ? "Could not write output file: Input/output error\n" : open_failed, k_kept},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  // The library's table of refusals: a refusal leaves an existing file as it
  // was; what is taken is written.
  for (const auto& row : read_table("refusals.tsv")) {
    const bool taken = row.at(1).empty();
    rows.push_back({args("--seed=1 " + row[0], "@out"), taken ? 0 : 1, "",
                    taken ? "" : row[1] + "\n", taken ? seed_file(1) : k_kept});
  }
  const std::filesystem::path old_directory = std::filesystem::current_path();
  std::filesystem::current_path(directory_);
  for (const command_row& row : rows) {
    std::vector<std::string> arguments = {row.program};
    std::size_t path = 0;  // where the output path is: "@out", and what follows it
    std::string output = output_;
    for (const std::string& argument : row.arguments) {
      if (argument.starts_with("@out")) output = output_ + argument.substr(4);
      if (argument.starts_with("@out") || argument.starts_with("/dev/")) path = arguments.size();
      arguments.push_back(argument.starts_with("@out")   ? output
                          : argument.starts_with("@dir") ? directory_ + argument.substr(4)
                                                         : argument);
    }
    std::filesystem::remove(output);
    if (row.file != k_none) write_file(output, "precious\n");
    const std::string what = ::testing::PrintToString(arguments);
    const process_result result = run_tool(TOOL_PATH, arguments);
    EXPECT_EQ(result.exit_status, row.status) << what;
    EXPECT_EQ(result.standard_error, row.error) << what;
    const std::string usage = row.program + k_usage_tail;
    if (row.output == k_help) {
      EXPECT_TRUE(result.standard_output.starts_with(usage)) << what;
      EXPECT_NE(result.standard_output.find("\n  --seed N "), std::string::npos) << what;
      EXPECT_NE(result.standard_output.find("man init_bicluster\n"), std::string::npos) << what;
    } else {
      EXPECT_EQ(result.standard_output, row.output == k_usage ? usage : row.output) << what;
    }
    // The eight positional arguments, which end at the output path.
    const std::vector<std::string> positional(
        arguments.begin() + static_cast<long>(std::max<std::size_t>(path, 7) - 7),
        arguments.begin() + static_cast<long>(path) + 1);
    if (row.file == k_none) {
      EXPECT_FALSE(std::filesystem::exists(output)) << what;
    } else if (row.file == k_kept) {
      EXPECT_EQ(read_file(output), "precious\n") << what;
    } else if (row.file == k_valid) {
      EXPECT_EQ(check_bicluster_file(read_file(output), params_of(positional)), "") << what;
    } else if (row.file.starts_with("@seed=")) {
      const auto seed = static_cast<uint32_t>(std::stoul(row.file.substr(6)));
      EXPECT_EQ(read_file(output), library_file(positional, seed)) << what;
    } else {
      EXPECT_EQ(read_file(output), row.file) << what;
    }
  }
  std::filesystem::current_path(old_directory);
  EXPECT_TRUE(std::filesystem::exists(directory_ + "/--help"));
  // Help and the version that cannot be written are failures.
  run_options full_output;
  full_output.standard_output_file = "/dev/full";
  for (const char* option : {"--help", "--version"}) {
    const process_result result = run({option}, full_output);
    EXPECT_EQ(result.exit_status, 1) << option;
    EXPECT_EQ(result.standard_error, "Could not write standard output: No space left on device\n");
  }
}

TEST_F(CommandLine, CreatesTheFileWithTheUsualMode) {
  const mode_t old_mask = umask(022);
  const process_result result = run(args("5 2 1 1 2 -1 -1", output_));
  umask(old_mask);
  ASSERT_EQ(result.exit_status, 0);
  struct stat info;
  ASSERT_EQ(stat(output_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CommandLine, WithoutASeedTheClockSecondSeedsTheRun) {
  const std::string second = directory_ + "/second.txt";
  const std::vector<std::string> arguments = args("1000 10 20 5 50 3 4", output_);
  std::vector<std::string> again = arguments;
  again.back() = second;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const process_result first_run = run(arguments);
    const process_result second_run = run(again);
    if (std::time(nullptr) != before) continue;  // The clock ticked between them.
    ASSERT_EQ(first_run.exit_status, 0);
    ASSERT_EQ(second_run.exit_status, 0);
    EXPECT_EQ(read_file(output_), library_file(arguments, static_cast<uint32_t>(before)));
    EXPECT_EQ(read_file(output_), read_file(second));
    return;
  }
  FAIL() << "the clock ticked during every attempt";
}

}  // namespace
}  // namespace init_bicluster
