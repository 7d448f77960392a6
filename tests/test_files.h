// Whole files read and written by the tests, and the tables they share.
#ifndef INIT_BICLUSTER_TESTS_TEST_FILES_H_
#define INIT_BICLUSTER_TESTS_TEST_FILES_H_

#include <string>
#include <vector>

#include "run_params.h"

namespace init_bicluster {

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes `contents` to `path`, replacing it.
void write_file(const std::string& path, const std::string& contents);

// The rows of the table `name` in the tests' data folder, each split at its
// tabs; lines that are empty or begin with '#' are left out. The tables are
// shared with the R and Python tests.
std::vector<std::vector<std::string>> read_table(const std::string& name);

// `text` with its escapes \n, \r, \\ and \xHH made the bytes they stand for.
std::string unescape(const std::string& text);

// The numbers of `text`, separated by spaces.
std::vector<int64_t> numbers_of(const std::string& text);

// The run_params of `numbers`, the seven numeric arguments separated by
// spaces (read as the tool reads them), and the output path `output`.
run_params params_from(const std::string& numbers, const std::string& output = "out");

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_TEST_FILES_H_
