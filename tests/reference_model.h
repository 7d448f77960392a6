// The straightforward way to write a bicluster file: one formatted print per
// number and one call of a plainly written generator per draw. Slow, but
// plainly right, so the fast path can be compared with it.
#ifndef INIT_BICLUSTER_TESTS_REFERENCE_MODEL_H_
#define INIT_BICLUSTER_TESTS_REFERENCE_MODEL_H_

#include <array>
#include <cstdint>
#include <cstdio>

#include "run_params.h"

namespace init_bicluster {

// The sequence of glibc's `srand(seed)` and `rand()`, written as plainly as
// it can be: a ring of 31 words seeded with the multiplicative sequence
// 16807^i * seed modulo 2^31 - 1, each new word the sum of the words 31 and 3
// places back, the first 310 values thrown away. Independent of the tool's
// rand_generator, for the tests to compare that one with; the same on every
// system, unlike the C library's own rand().
class reference_rand {
 public:
  // Starts the sequence of `srand(seed)`; any seed.
  explicit reference_rand(uint32_t seed);

  // Returns the next value, between 0 and 2^31 - 1.
  uint32_t next();

 private:
  static constexpr int k_degree = 31;
  static constexpr int k_separation = 3;
  std::array<uint32_t, k_degree> ring_{};
  int front_ = k_separation;
  int rear_ = 0;
};

// Writes the records for `params` and `seed` to `out`, drawing from
// reference_rand, with a table of four bytes a row filled with -1 up front.
// Returns the number of values drawn, or -1 when the table cannot be had.
// Requires params accepted by check_run_params.
int64_t write_reference_file(const run_params& params, uint32_t seed, std::FILE* out);

// As write_reference_file, but drawing from the C library's own srand and
// rand, as the plainest program would: the same file only where the C
// library is glibc. For the benchmark, which measures that program.
int64_t write_reference_file_with_library_rand(const run_params& params, uint32_t seed,
                                               std::FILE* out);

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_REFERENCE_MODEL_H_
