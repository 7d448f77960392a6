// Hostile command lines and output paths, end to end: each run ends quickly
// with a valid file and status 0, or one message and status 1.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bicluster_file_check.h"
#include "cli_fixture.h"
#include "run_params.h"

namespace init_bicluster {
namespace {

constexpr const char* k_out = "@out";  // stands for the output path in a case

struct hostile_case {
  const char* what;
  std::vector<std::string> arguments;
  int exit_status;
  std::string message;  // the whole of standard error
};

// Each case runs the tool once in a fresh name inside the test's folder. A run with status 0 must
// leave a file that check_bicluster_file accepts for the parameters params_of reads from the same
// arguments. A failing run must leave nothing at its path.
TEST_F(CommandLine, HostileArgumentsEndWithTheirPromisedOutcome) {
  // Cases with no leading digits end in this refusal; its text shows that num rows and fixed row
  // are both read as 0.
  const std::string zero_rows_refusal = "Fixed row (0) must be -1 when num rows is 0\n";
  // Too long even for 64 bits; the expected message shows num rows read as -1.
  const std::string thirty_digits = "123456789012345678901234567890";
  // One argument may not exceed 128 KiB on Linux; in-process runs try 1 MB.
  const std::string longest(128 * 1024 - 1, '9');
  // The expected messages show how the tool reads each number. For example, "2147483648" as num
  // rows appears as -2147483648, and "1e6" reads as 1, so the fixed-row range is 0 to 0.
  const hostile_case cases[] = {
      {"empty strings", {"", "", "", "", "", "", "", k_out}, 1, zero_rows_refusal},
      {"only spaces", {" ", "  ", "\t", " ", " ", " ", " ", k_out}, 1, zero_rows_refusal},
      {"an exponent", {"1e6", "4", "2", "1", "1", "1", "-1", k_out}, 1,
       "Fixed row (1) must be -1 or a row index from 0 to 0\n"},
      {"signs alone", {"-", "+", "-", "+", "-", "+", "-", k_out}, 1, zero_rows_refusal},
      {"thirty digits",
       {thirty_digits, "3", "2", "1", thirty_digits, "-1", "-1", k_out},
       1,
       "Num rows (-1) must not be negative\n"},
      {"greatest 32-bit rows",
       {"2147483647", "3", "4", "1", "5", "2147483646", "-1", k_out},
       0,
       ""},
      {"one beyond 32 bits",
       {"2147483648", "3", "4", "1", "3", "-1", "-1", k_out},
       1,
       "Max rows (3) is greater than num rows (-2147483648)\n"},
      {"least 32-bit sizes",
       {"10", "3", "5", "-2147483648", "5", "9", "-2147483648", k_out},
       0,
       ""},
      {"least 32-bit size only",
       {"10", "3", "5", "-2147483648", "-2147483648", "0", "2", k_out},
       0,
       ""},
      {"greatest 32-bit column", {"10", "3", "2", "1", "3", "-1", "2147483647", k_out}, 0, ""},
      {"greatest 64-bit count",
       {"10", "3", "9223372036854775807", "1", "3", "-1", "-1", k_out},
       0,
       ""},
      {"least 64-bit count",
       {"10", "3", "-9223372036854775808", "1", "3", "-1", "-1", k_out},
       0,
       ""},
      {"beyond 64 bits", {"10", "3", "3", "9223372036854775808", "3", "-1", "-1", k_out}, 0, ""},
      {"below 64 bits", {"10", "3", "3", "-9223372036854775809", "3", "-1", "-1", k_out}, 0, ""},
      {"longest number",
       {"10", "3", "1", "1", longest, "-1", "-1", k_out},
       1,
       "Min rows (1) is greater than max rows (-1)\n"},
      {"bytes above 127",
       {"\xff\xfe"
        "5",
        "\xe9", "2", "1", "1", "-1", "-1", k_out},
       1,
       "Max rows (1) is greater than num rows (0)\n"},
      {"bytes above 127 after digits", {"5\xff", "3\xe9", "2", "1", "1", "-1", "-1", k_out}, 0, ""},
      {"path too long",
       {"10", "3", "2", "1", "3", "-1", "-1", std::string(100000, 'p')},
       1,
       "Could not open output file\n"},
      {"path with bytes above 127", {"10", "3", "2", "1", "3", "-1", "-1", "@out\xe9\xff"}, 0, ""},
      {"path with spaces and a newline",
       {"10", "3", "2", "1", "3", "-1", "-1", "@out a\nb c"},
       0,
       ""},
  };
  // Counts the cases that name an output path, so that each case writes to its own file and no
  // case sees another's output.
  int number = 0;
  for (const hostile_case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Stays empty when no argument starts with k_out, as in "path too long", whose hundred
    // thousand letters form a relative name; the existence check is then skipped.
    std::string path;
    for (std::string& argument : arguments) {
      if (argument.starts_with(k_out)) {
        // Only the '@' is dropped, so the rest of the argument stays. For example, the first such
        // case becomes directory_/1out, and "@out a\nb c" keeps its spaces and newline after the
        // number.
        argument = path = directory_ + "/" + std::to_string(++number) + argument.substr(1);
      }
    }
    run_options options;
    // A case that never ends fails after this time instead of holding up the suite.
    options.timeout_seconds = 20;
    const process_result result = run(arguments, options);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(result.standard_error, c.message) << c.what;
    EXPECT_EQ(result.standard_output, "") << c.what;
    if (c.exit_status == 0) {
      EXPECT_EQ(check_bicluster_file(read_file(path), params_of(arguments)), "") << c.what;
    } else if (!path.empty()) {
      // A refused run must not leave a file, not even an empty one.
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
  }
}

// Paths that cannot be opened or written. Each must end with status 1 and exactly one message.
TEST_F(CommandLine, HostileOutputPathsAreReported) {
  std::filesystem::create_directory(directory_ + "/folder");
  // /dev/full opens, but every write to it fails with no space left, so this case's message comes
  // from writing rather than opening.
  std::filesystem::create_symlink("/dev/full", directory_ + "/full");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {directory_ + "/folder", "Could not open output file\n"},
      {directory_ + "/folder/", "Could not open output file\n"},
      {"", "Could not open output file\n"},
      {directory_ + "/full", "Could not write output file: No space left on device\n"},
      // Root may open it, but /proc makes no new file: written in place.
      {"/proc/version", geteuid() == 0 ? "Could not write output file: Input/output error\n"
                                       : "Could not open output file\n"},
  };
  // The empty path, a folder, and a folder named with a trailing slash all fail at open, with the
  // same message.
  for (const auto& c : cases) {
    const process_result result = run({"10", "3", "2", "1", "3", "-1", "-1", c.path});
    EXPECT_EQ(result.exit_status, 1) << c.path;
    EXPECT_EQ(result.standard_error, c.message) << c.path;
  }
}

TEST_F(CommandLine, AReadOnlyFileIsReportedAndKept) {
  write_file(output_, "read only\n");
  // Mode 0444 leaves the file readable but not writable by its owner, group or others.
  ASSERT_EQ(chmod(output_.c_str(), 0444), 0);
  // Root writes anyway: run as an ordinary user.
  const run_options options = geteuid() == 0 ? as_nobody() : run_options{};
  const process_result result = run({"10", "3", "2", "1", "3", "-1", "-1", output_}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "Could not open output file\n");
  // The refusal comes at open, before any write, so the old bytes remain.
  EXPECT_EQ(read_file(output_), "read only\n");
}

}  // namespace
}  // namespace init_bicluster
