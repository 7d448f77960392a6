#include "rand_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "reference_model.h"
#include "test_files.h"

namespace init_bicluster {
namespace {

// The plainly written model of the library's generator is the reference:
// same seed, same values.
std::vector<uint32_t> reference_values(uint32_t seed, std::size_t count) {
  reference_rand random(seed);
  std::vector<uint32_t> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(random.next());
  return values;
}

// The generator gives the model's values for every seed and count of
// rand_sequences.tsv, whose digests of the C library's values
// check_digests.sh checks the model's with.
TEST(RandGenerator, MatchesTheLibraryForManySeeds) {
  const std::vector<std::vector<std::string>> sequences = read_table("rand_sequences.tsv");
  ASSERT_EQ(sequences.size(), 216u);
  for (const std::vector<std::string>& sequence : sequences) {
    const auto seed = static_cast<uint32_t>(std::stoul(sequence.at(0)));
    const std::vector<uint32_t> expected = reference_values(seed, std::stoul(sequence.at(1)));
    rand_generator random(seed);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(random.next(), expected[i]) << "seed " << seed << ", value " << i;
    }
  }
}

TEST(RandGenerator, PeekAndTakeFollowTheSameSequence) {
  const std::vector<uint32_t> expected = reference_values(42, 2000);
  rand_generator random(42);
  std::size_t next = 0;
  for (std::size_t step = 1; next < expected.size(); step = step * 3 % 1000 + 1) {
    const std::span<const uint32_t> ahead = random.peek_words();
    ASSERT_FALSE(ahead.empty());
    const std::size_t count = std::min({step, ahead.size(), expected.size() - next});
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(rand_generator::value_of(ahead[i]), expected[next + i]);
    }
    random.take(count);
    next += count;
    if (next < expected.size()) {
      ASSERT_EQ(random.next(), expected[next++]);
    }
  }
}

}  // namespace
}  // namespace init_bicluster
