#include "row_stamp.h"

#include <algorithm>
#include <limits>

namespace init_bicluster {

namespace {

// Stamp tables up to this size stay in the second-level cache; larger ones
// are bits.
constexpr std::size_t k_largest_stamp_table = std::size_t{256} << 10;

}  // namespace

bool row_stamp::allocate(const run_params& params) {
  std::size_t width = sizeof(uint32_t);
  if (params.num_biclusters <= std::numeric_limits<uint8_t>::max()) {
    width = sizeof(uint8_t);
  } else if (params.num_biclusters <= std::numeric_limits<uint16_t>::max()) {
    width = sizeof(uint16_t);
  }
  // One spare row keeps an empty matrix an ordinary allocation.
  const std::size_t rows = static_cast<std::size_t>(std::max<int32_t>(params.num_rows, 1));
  layout_ = rows * width <= k_largest_stamp_table ? layout::stamps : layout::bits;
  table_size_ = layout_ == layout::stamps ? rows * width : (rows + 63) / 64 * sizeof(uint64_t);
  // The least number of free rows the run draws: when it is a good part of
  // the matrix, nearly every page of the table is touched.
  const int64_t least_free_rows =
      int64_t{std::max(params.num_biclusters, 0)} *
      std::max<int64_t>(int64_t{params.min_rows} - (params.fixed_row != -1), 0);
  const bool mostly_touched = least_free_rows >= static_cast<int64_t>(rows / 8);
  table_ = map_zeroed(table_size_,
                      mostly_touched && huge_page_size() != 0 && table_size_ >= huge_page_size());
  if (table_ == nullptr) return false;
  if (layout_ == layout::bits) {
    // Clearing a listed row is a write to a random place in the table, some
    // sixty times what clearing a byte of the whole table in order costs: a
    // bicluster of more rows than a 64th of the table's bytes clears it all.
    taken_rows_capacity_ = table_size_ / 64 + 1;
    taken_rows_ = map_zeroed(taken_rows_capacity_ * sizeof(uint32_t), false);
    full_words_ = map_zeroed((table_size_ / sizeof(uint64_t) + 63) / 64 * sizeof(uint64_t), false);
    if (taken_rows_ == nullptr || full_words_ == nullptr) {
      table_.reset();
      taken_rows_.reset();
      full_words_.reset();
      return false;
    }
  }
  entry_size_ = width;
  return true;
}

}  // namespace init_bicluster
