// Whole files read and written by the tests.
#ifndef INIT_BICLUSTER_TESTS_TEST_FILES_H_
#define INIT_BICLUSTER_TESTS_TEST_FILES_H_

#include <string>

namespace init_bicluster {

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes `contents` to `path`, replacing it.
void write_file(const std::string& path, const std::string& contents);

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_TEST_FILES_H_
