#include "run_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace init_bicluster {
namespace {

TEST(ConvertArgument, IsLenientAndKeepsTheLow32Bits) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"5", 5},
      {"5x", 5},
      {"abc", 0},
      {"", 0},
      {"   12", 12},
      {"\t\n 7", 7},
      {"+4", 4},
      {"-1", -1},
      {"-", 0},
      {"+", 0},
      {"1e6", 1},
      {"0x10", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
      {"-2147483648", -2147483647 - 1},
      {"4294967297", 1},  // 2^32 + 1
      {"9223372036854775807", -1},
      {"9223372036854775808", -1},  // beyond 64 bits: the greatest 64-bit value
      {"99999999999999999999999999999", -1},
      {"-9223372036854775809", 0},  // beyond 64 bits: the least 64-bit value
      {" 12 34", 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convert_argument(c.text), c.expected) << '"' << c.text << '"';
}

// The table shared with the tool's and the bindings' tests: every rule, at
// its edges, and the first broken rule reported when several are.
TEST(CheckRunParams, RefusesUnsoundInputWithItsValues) {
  const std::vector<std::vector<std::string>> rows = read_table("refusals.tsv");
  for (const std::vector<std::string>& row : rows) {
    EXPECT_EQ(check_run_params(params_from(row[0])).value_or(""), row.size() > 1 ? row[1] : "")
        << row[0];
  }
  EXPECT_EQ(rows.size(), 14u);
}

TEST(UsageText, NamesTheProgramAsInvoked) {
  EXPECT_EQ(usage_text("./bin/init_bicluster"),
            "./bin/init_bicluster: Create initial biclusters, potentialy with fixed rows and "
            "columns\nArgs: <num rows> <num columns> <num biclusters> <min rows> <max rows> "
            "<fixed row | -1> <fixed column | -1> <output filename>\n");
}

}  // namespace
}  // namespace init_bicluster
