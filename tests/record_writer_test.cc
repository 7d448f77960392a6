/*
 * Checks record_writer against plainly built output: column_list_length against a list written one
 * number at a time, and whole records against runs with other buffer sizes and column cache
 * limits, which must give the same bytes.
 */
#include "record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace init_bicluster {
namespace {

TEST(ColumnListLength, CountsDigitsAndSpaces) {
  for (const int32_t num_columns : {-5, 0, 1, 9, 10, 11, 99, 100, 101, 12345}) {
    for (const int32_t fixed_column : {-7, -1, 0, 9, 10, 100, 12344, 12345}) {
      std::string list;
      for (int32_t column = 0; column < num_columns; ++column) {
        // Fixed columns out of range, such as -7 or 12345, exclude nothing; for 11 columns and
        // fixed column 10 the list is ten one-digit numbers and ten spaces, 20 bytes.
        if (column != fixed_column) list += std::to_string(column) + " ";
      }
      EXPECT_EQ(column_list_length(num_columns, fixed_column), list.size())
          << num_columns << " " << fixed_column;
    }
  }
  // The length passes 2^32, so it cannot be held in 32 bits.
  EXPECT_EQ(column_list_length(2147483647, -1), 22511209007u);
}

std::string write_records(const run_params& params, std::size_t buffer_size,
                          std::size_t column_cache_limit) {
  string_sink sink;
  record_writer writer(params, buffer_size, column_cache_limit);
  EXPECT_TRUE(writer.allocate_buffer());
  EXPECT_TRUE(writer.allocate_column_line());
  writer.attach(sink);
  for (int32_t index = 0; index < params.num_biclusters; ++index) {
    writer.begin_record(index);
    std::vector<uint32_t> rows;
    for (uint32_t row = 0; row < static_cast<uint32_t>(index) * 7; ++row) {
      rows.push_back(row * 1000003u % 2147483647u);
    }
    writer.add_free_rows(rows);
    writer.end_record();
  }
  EXPECT_EQ(writer.finish(), 0);
  return sink.text();
}

TEST(RecordWriter, BufferSizeAndColumnCachingNeverChangeTheBytes) {
  const run_params params = params_from("2147483647 1500 40 0 0 -2147483648 700");
  const std::string reference =
      write_records(params, record_writer::k_buffer_size, record_writer::k_column_cache_limit);
  // Record 0 gets 0 free rows, so its row line is empty.
  EXPECT_EQ(reference.substr(0, 39), "BICLUSTER 0\n-2147483648\n\n700\n0 1 2 3 4 ");
  for (const std::size_t buffer_size :
       {std::size_t{32}, std::size_t{33}, std::size_t{100}, std::size_t{4096}}) {
    // Limits of 0 and 1 MiB cover a column line longer than the limit and one that fits under it.
    for (const std::size_t column_cache_limit : {std::size_t{0}, std::size_t{1} << 20}) {
      EXPECT_EQ(write_records(params, buffer_size, column_cache_limit), reference)
          << buffer_size << " " << column_cache_limit;
    }
  }
}

}  // namespace
}  // namespace init_bicluster
