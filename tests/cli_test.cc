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
const std::string k_any = "@any";      // not looked at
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
  const std::string seed_rule = "a whole number from 0 to 4294967295\n";
  const std::string bad_seed = "Option --seed must be " + seed_rule;
  const auto unknown = [](const std::string& option) {
    return "Unknown option " + option + " (--help lists the options)\n";
  };
  const std::vector<std::string> small = args("6 4 2 2 3 4 2", "@out");
  const std::vector<std::string> large = args("1000 30 300 1 1000 7 3", "@out");
  const auto with = [](std::vector<std::string> options, const std::vector<std::string>& rest) {
    options.insert(options.end(), rest.begin(), rest.end());
    return options;
  };
  std::vector<std::string> many_extra = args("300 40 12 5 60 17 39", "@out");
  for (int i = 0; i < 92; ++i) many_extra.push_back("x" + std::to_string(i));
  const std::string full = "Could not write output file: No space left on device\n";
  const std::string open_failed = "Could not open output file\n";
  const std::string zero_rows = "Fixed row (0) must be -1 when num rows is 0\n";
  const std::string thirty = "123456789012345678901234567890";
  std::filesystem::create_directory(directory_ + "/folder");
  std::filesystem::create_symlink("/dev/full", directory_ + "/full");
  const std::string example = read_file(std::string(TEST_DATA_DIR) + "/example.txt");
  std::vector<command_row> rows = {
      // Short command lines get the usage, naming the program as invoked.
      {{}, 1, k_usage, "", k_none, "my tool"},
      {{"6"}, 1, k_usage, "", k_none, "my tool"},
      {{"6", "4", "2", "2", "3", "4", "2"}, 1, k_usage, "", k_none, "my tool"},
      // Arguments after the eighth are ignored.
      {args("300 40 12 5 60 17 39", "@out"), 0, "", "", k_valid},
      {args("300 40 12 5 60 17 39 @out", "x0"), 0, "", "", k_valid},
      {many_extra, 0, "", "", k_valid},
      {args("10 4 2 1 10 -1 -1", "@dir/missing/out.txt"), 1, "", open_failed, k_kept},
      // No biclusters: an empty file.
      {args("10 4 0 1 10 -1 -1", "@out"), 0, "", "", ""},
      {args("10 4 -3 1 10 -1 -1", "@out"), 0, "", "", ""},
      // A full device fails at the end, or while writing.
      {args("6 4 2 2 3 4 2", "/dev/full"), 1, "", full, k_kept},
      {args("20000 20000 2000 10 100 5 7", "/dev/full"), 1, "", full, k_kept},
      // The seed options.
      {with({"--seed", "1"}, small), 0, "", "", example},
      {with({"--seed=1"}, small), 0, "", "", seed_file(1)},
      {with({"--seed=0001", "--"}, small), 0, "", "", seed_file(1)},
      {with({"--seed", "0"}, large), 0, "", "", seed_file(0)},
      {with({"--seed=4294967295"}, large), 0, "", "", seed_file(4294967295u)},
      {with({"--seed", "2147483648"}, large), 0, "", "", seed_file(2147483648u)},
      // Bad options are refused before the file is touched.
      {with({"--seed="}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "-1"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "+1"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", " 1"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "1 "}, small), 1, "", bad_seed, k_kept},
      {with({"--seed=10 "}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "1x"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "0x10"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "4294967296"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "99999999999999999999999"}, small), 1, "", bad_seed, k_kept},
      {with({"--seed", "1", "--seed=1"}, small), 1, "", "Option --seed is given twice\n", k_kept},
      {with({"--seeds=1"}, small), 1, "", unknown("--seeds"), k_kept},
      {with({"--frob"}, small), 1, "", unknown("--frob"), k_kept},
      {with({"--seed=3", "--5"}, small), 1, "", unknown("--5"), k_kept},
      {with({"--\x1b]2;x\x07\\\xc3\xa9=\x1b"}, small), 1, "",
       unknown("--\\x1b]2;x\\x07\\\\\\xc3\\xa9"), k_kept},
      // A bad seed is refused before a bad argument is; a seed can be missing only at the end.
      {args("--seed=x 10 4 2 1 11 -1 -1", "@out"), 1, "", bad_seed, k_kept},
      {{"--seed"}, 1, "", "Option --seed needs a value: " + seed_rule, k_kept},
      // Options only lead the command line.
      {{"--help"}, 0, k_help, "", k_kept},
      {{"--seed=5", "--help", "--frob"}, 0, k_help, "", k_kept},
      {{"--version"}, 0, "init_bicluster " INIT_BICLUSTER_VERSION "\n", "", k_kept},
      {{"--seed", "5", "6", "4"}, 1, k_usage, "", k_kept},
      {{"--", "6", "4", "2", "2", "3", "4", "2"}, 1, k_usage, "", k_kept},
      {args("-- --5 3 2 1 3 -1 -1", "o"), 1, "", "Max rows (3) is greater than num rows (0)\n",
       k_kept},
      {{"-h"}, 1, k_usage, "", k_kept},
      // Not options: the first argument does not begin with "--".
      {args("-5 --seed 2 -9 -6 -1 -1", "o"), 1, "", "Num rows (-5) must not be negative\n", k_kept},
      {args("10 4 2 1 3 -1 -1", "--help"), 0, "", "", k_kept},
      // Hostile arguments end quickly with a valid file, or one message.
      {args("1e6 4 2 1 1 1 -1", "@out"), 1, "",
       "Fixed row (1) must be -1 or a row index from 0 to 0\n", k_none},
      {{"", "", "", "", "", "", "", "@out"}, 1, "", zero_rows, k_none},
      {{" ", "  ", "\t", " ", " ", " ", " ", "@out"}, 1, "", zero_rows, k_none},
      {args("- + - + - + -", "@out"), 1, "", zero_rows, k_none},
      {args(thirty + " 3 2 1 " + thirty + " -1 -1", "@out"), 1, "",
       "Num rows (-1) must not be negative\n", k_none},
      {args("2147483647 3 4 1 5 2147483646 -1", "@out"), 0, "", "", k_valid},
      {args("2147483648 3 4 1 3 -1 -1", "@out"), 1, "",
       "Max rows (3) is greater than num rows (-2147483648)\n", k_none},
      {args("10 3 5 -2147483648 5 9 -2147483648", "@out"), 0, "", "", k_valid},
      {args("10 3 5 -2147483648 -2147483648 0 2", "@out"), 0, "", "", k_valid},
      {args("10 3 2 1 3 -1 2147483647", "@out"), 0, "", "", k_valid},
      {args("10 3 9223372036854775807 1 3 -1 -1", "@out"), 0, "", "", k_valid},
      {args("10 3 -9223372036854775808 1 3 -1 -1", "@out"), 0, "", "", k_valid},
      {args("10 3 3 9223372036854775808 3 -1 -1", "@out"), 0, "", "", k_valid},
      {args("10 3 3 -9223372036854775809 3 -1 -1", "@out"), 0, "", "", k_valid},
      // One argument may not exceed 128 KiB on Linux; in-process runs try 1 MB.
      {args("10 3 1 1 " + std::string(128 * 1024 - 1, '9') + " -1 -1", "@out"), 1, "",
       "Min rows (1) is greater than max rows (-1)\n", k_none},
      {args("\xff\xfe"
            "5 \xe9 2 1 1 -1 -1",
            "@out"),
       1, "", "Max rows (1) is greater than num rows (0)\n", k_none},
      {args("5\xff 3\xe9 2 1 1 -1 -1", "@out"), 0, "", "", k_valid},
      {args("10 3 2 1 3 -1 -1", "@out\xe9\xff"), 0, "", "", k_valid},
      {args("10 3 2 1 3 -1 -1", "@out a\nb c"), 0, "", "", k_valid},
      // Hostile output paths are reported.
      {args("10 3 2 1 3 -1 -1", std::string(100000, 'p')), 1, "", open_failed, k_none},
      {args("10 3 2 1 3 -1 -1", "@dir/folder"), 1, "", open_failed, k_kept},
      {args("10 3 2 1 3 -1 -1", "@dir/folder/"), 1, "", open_failed, k_kept},
      {args("10 3 2 1 3 -1 -1", ""), 1, "", open_failed, k_kept},
      {args("10 3 2 1 3 -1 -1", "@dir/full"), 1, "", full, k_kept},
      // Root may open it, but /proc makes no new file: written in place.
      {args("10 3 2 1 3 -1 -1", "/proc/version"), 1, "",
       geteuid() == 0 ? "Could not write output file: Input/output error\n" : open_failed, k_kept},
  };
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
    } else if (row.file != k_any) {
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
