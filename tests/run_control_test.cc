#include "run_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bicluster_file_check.h"
#include "generator.h"
#include "init_bicluster.h"
#include "memory_environment.h"
#include "test_files.h"

namespace init_bicluster {
namespace {

run_outcome run_with(const std::vector<std::string>& arguments, memory_environment& environment) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return run_init_bicluster(static_cast<int>(argv.size()), argv.data(), environment);
}

// The command line of a run of `numbers` into "out".
std::vector<std::string> command_line(const std::string& numbers) {
  std::vector<std::string> arguments = {"tool"};
  std::istringstream fields(numbers);
  for (std::string field; fields >> field;) arguments.push_back(field);
  arguments.push_back("out");
  return arguments;
}

// A run large enough to reach the sink many times: buffered records and
// column lines long enough to be handed over directly.
constexpr const char* k_many_writes = "3000 6000 30 1 3000 5 7";

// What a close fails with: a full quota where the system has quotas.
#if defined(EDQUOT)
constexpr int k_quota = EDQUOT;
#else
constexpr int k_quota = ENOSPC;
#endif

std::string returned(int error) { return "returns " + std::to_string(error); }

// Every way the library hands a run to a sink, each failing where the table
// says: at every `step`-th write of the run that fails nowhere, from the
// first write given, or at the close. Failing nowhere, each writes what the
// tool writes for the same seed. The tool and the library stop at
// the first failure, report it, close only a sink that took every byte, and
// call a failed sink no more.
TEST(SinkFailures, EveryWriterStopsAtTheFirstAndReportsIt) {
  const run_params params = params_from(k_many_writes);
  const std::map<std::string, std::function<std::string(sink_script&)>> writers = {
      {"tool",
       [](sink_script& script) {
         memory_environment environment(5);
         static_cast<sink_script&>(environment) = script;
         const run_outcome outcome = run_with(command_line(k_many_writes), environment);
         script = environment;
         EXPECT_EQ(environment.opened_path, "out");
         const std::string said = outcome.standard_output + outcome.standard_error;
         return "exit " + std::to_string(outcome.exit_status) + (said.empty() ? "" : ": " + said);
       }},
      {"file writer",
       [&](sink_script& script) {
         scripted_sink sink(script);
         return returned(write_biclusters(params, 5, sink));
       }},
      {"drawn set",
       [&](sink_script& script) {
         bicluster_set set;
         EXPECT_EQ(draw_biclusters(params, 5, set), 0);
         scripted_sink sink(script);
         return returned(write_biclusters(set, sink));
       }},
      {"generator",
       [&](sink_script& script) {
         bicluster_generator generator(params, 5);
         EXPECT_EQ(generator.prepare(), shortage::none);
         scripted_sink sink(script);
         return returned(generator.write(sink));
       }},
  };
  // The errors of sink_failures.tsv by name.
  const std::map<std::string, int> errors = {
      {"0", 0}, {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE}, {"quota", k_quota}};
  std::map<std::string, sink_script> whole;
  const std::vector<std::vector<std::string>> table = read_table("sink_failures.tsv");
  for (const std::vector<std::string>& line : table) {
    const struct {
      std::string writer;
      int first_write, step, error;
      std::string outcome;
    } row = {line[0], std::stoi(line[1]), std::stoi(line[2]), errors.at(line[3]),
             line[4].starts_with("returns ") ? returned(errors.at(line[4].substr(8)))
                                             : unescape(line[4])};
    const sink_script& clean = whole[row.writer];
    const int last = row.first_write == 0 ? 0 : clean.writes;
    for (int write = row.first_write; write <= last; write += row.step) {
      sink_script script;
      script.fail_at_write = write;
      script.fail_at_close = write == 0 && row.error != 0;
      script.error = row.error;
      EXPECT_EQ(writers.at(row.writer)(script), row.outcome) << row.writer << " " << write;
      EXPECT_EQ(script.calls_after_failure, 0) << row.writer << " " << write;
      if (row.error == 0) {
        whole[row.writer] = script;
        EXPECT_EQ(script.text, whole["tool"].text) << row.writer;
        EXPECT_EQ(script.writes, whole["tool"].writes) << row.writer;
      } else if (write == 0) {
        EXPECT_EQ(script.text, clean.text) << row.writer;
        EXPECT_EQ(script.writes, clean.writes) << row.writer;
      } else {
        EXPECT_EQ(script.writes, write) << row.writer << ": a write was tried after the failure";
        EXPECT_TRUE(clean.text.starts_with(script.text)) << row.writer << " " << write;
      }
      EXPECT_EQ(script.closed, write == 0 && row.writer != "generator") << row.writer;
    }
  }
  EXPECT_EQ(table.size(), 13u);
  EXPECT_GT(whole["tool"].writes, 30);
}

TEST(RunControl, WithoutAProgramNameTheUsageNamesTheTool) {
  memory_environment environment(1);
  const char* const argv[] = {nullptr};
  const run_outcome outcome = run_init_bicluster(0, argv, environment);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.standard_output.substr(0, 16), "init_bicluster: ");
}

TEST(RunControl, AMegabyteArgumentIsReadLikeAnyOther) {
  memory_environment environment(1);
  const std::string digits(1 << 20, '7');
  const std::string spaces_then_number = std::string(1 << 20, ' ') + "12";
  const run_outcome outcome = run_with(
      {"tool", spaces_then_number, "3", "2", "1", "4", "-1", digits, std::string(1 << 20, 'p')},
      environment);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(environment.opened_path.size(), std::size_t{1} << 20);
  // 10^(2^20) - 1 overflows to the greatest 64-bit value, whose low 32 bits are -1.
  EXPECT_EQ(check_bicluster_file(environment.text, params_from("12 3 2 1 4 -1 -1")), "");
}

// Refused arguments, a short command line and --version never open the
// output; accepted arguments do.
TEST(RunControl, RefusalsNeverOpenTheOutput) {
  for (const std::vector<std::string>& row : read_table("refusals.tsv")) {
    memory_environment environment(1);
    const run_outcome outcome = run_with(command_line(row[0]), environment);
    const std::string message = row.size() > 1 ? row[1] : "";
    EXPECT_EQ(outcome.exit_status, message.empty() ? 0 : 1) << row[0];
    EXPECT_EQ(outcome.standard_error, message.empty() ? "" : message + "\n") << row[0];
    EXPECT_EQ(environment.opened_path, message.empty() ? "out" : "") << row[0];
  }
  memory_environment environment(1);
  EXPECT_EQ(run_with({"tool", "10", "4", "2", "1", "3", "-1", "-1"}, environment).exit_status, 1);
  const run_outcome asked = run_with({"tool", "--version"}, environment);
  EXPECT_EQ(asked.standard_output, "init_bicluster " INIT_BICLUSTER_VERSION "\n");
  EXPECT_STREQ(version(), INIT_BICLUSTER_VERSION);
  EXPECT_EQ(std::string(version()), std::to_string(INIT_BICLUSTER_VERSION_MAJOR) + "." +
                                        std::to_string(INIT_BICLUSTER_VERSION_MINOR) + "." +
                                        std::to_string(INIT_BICLUSTER_VERSION_PATCH));
  EXPECT_EQ(environment.opened_path, "");
}

}  // namespace
}  // namespace init_bicluster
