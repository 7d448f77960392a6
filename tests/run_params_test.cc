#include "run_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace init_bicluster {
namespace {

// Each line of conversions.tsv: an argument and the value the tool reads.
TEST(ConvertArgument, IsLenientAndKeepsTheLow32Bits) {
  const std::vector<std::vector<std::string>> rows = read_table("conversions.tsv");
  for (const std::vector<std::string>& row : rows) {
    EXPECT_EQ(convert_argument(unescape(row[0]).c_str()), std::stoi(row[1]))
        << '"' << row[0] << '"';
  }
  EXPECT_EQ(rows.size(), 22u);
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
