#include "reference_model.h"

#include <cstdlib>
#include <cstring>

namespace init_bicluster {

reference_rand::reference_rand(uint32_t seed) {
  // Seed 0 counts as 1. The seed is kept as the first word as it is, and
  // taken as a 32-bit signed number for the multiplications, so a seed of
  // 2^31 or more starts from a negative number; every later word is the
  // remainder, between 0 and 2^31 - 2.
  if (seed == 0) seed = 1;
  ring_[0] = seed;
  int64_t word = static_cast<int32_t>(seed);
  for (int i = 1; i < k_degree; ++i) {
    word = word * 16807 % 2147483647;
    if (word < 0) word += 2147483647;
    ring_[static_cast<std::size_t>(i)] = static_cast<uint32_t>(word);
  }
  for (int i = 0; i < 10 * k_degree; ++i) next();
}

uint32_t reference_rand::next() {
  uint32_t& sum = ring_[static_cast<std::size_t>(front_)];
  sum += ring_[static_cast<std::size_t>(rear_)];
  front_ = (front_ + 1) % k_degree;
  rear_ = (rear_ + 1) % k_degree;
  return sum >> 1;
}

namespace {

// The file of `params`, each value drawn by `draw()`.
template <typename draw_function>
int64_t write_file(const run_params& params, std::FILE* out, draw_function draw) {
  const std::size_t rows = params.num_rows > 0 ? static_cast<std::size_t>(params.num_rows) : 1;
  int32_t* row_stamp = static_cast<int32_t*>(std::malloc(rows * sizeof(int32_t)));
  if (row_stamp == nullptr) return -1;
  std::memset(row_stamp, 0xFF, rows * sizeof(int32_t));
  int64_t draws = 0;
  for (int32_t index = 0; index < params.num_biclusters; ++index) {
    int64_t size = params.min_rows + draw() % (int64_t{params.max_rows} - params.min_rows + 1);
    ++draws;
    std::fprintf(out, "BICLUSTER %d\n%d\n", index, params.fixed_row);
    if (params.fixed_row != -1) {
      row_stamp[params.fixed_row] = index;
      --size;
    }
    for (int64_t count = 0; count < size;) {
      const auto row = static_cast<int32_t>(draw() % params.num_rows);
      ++draws;
      if (row_stamp[row] == index) continue;
      row_stamp[row] = index;
      std::fprintf(out, "%d ", row);
      ++count;
    }
    std::fprintf(out, "\n%d\n", params.fixed_column);
    for (int32_t column = 0; column < params.num_columns; ++column) {
      if (column != params.fixed_column) std::fprintf(out, "%d ", column);
    }
    std::fputc('\n', out);
  }
  std::free(row_stamp);
  return draws;
}

}  // namespace

int64_t write_reference_file(const run_params& params, uint32_t seed, std::FILE* out) {
  reference_rand random(seed);
  return write_file(params, out, [&random] { return int64_t{random.next()}; });
}

int64_t write_reference_file_with_library_rand(const run_params& params, uint32_t seed,
                                               std::FILE* out) {
  std::srand(seed);
  return write_file(params, out, [] { return int64_t{std::rand()}; });
}

}  // namespace init_bicluster
