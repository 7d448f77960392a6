#include "rand_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "reference_model.h"
#include "sha256.h"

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

// The SHA-256 digest of `values`, each as four bytes lowest first.
std::string digest_of(const std::vector<uint32_t>& values) {
  sha256 digest;
  for (const uint32_t value : values) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    digest.update(std::string_view(bytes, 4));
  }
  return digest.hex_digest();
}

// A line of rand_sequences.tsv: a seed, a count, and the digest of the first
// `count` values that glibc's rand() gives after srand(seed).
struct known_sequence {
  uint32_t seed = 0;
  std::size_t count = 0;
  std::string digest;
};

std::vector<known_sequence> read_known_sequences() {
  std::ifstream lines(std::string(TEST_DATA_DIR) + "/rand_sequences.tsv");
  std::vector<known_sequence> sequences;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    known_sequence sequence;
    fields >> sequence.seed >> sequence.count >> sequence.digest;
    sequences.push_back(sequence);
  }
  return sequences;
}

// Both the model and the generator give the C library's values, known by
// their digests, and agree value by value on the way.
TEST(RandGenerator, MatchesTheLibraryForManySeeds) {
  const std::vector<known_sequence> sequences = read_known_sequences();
  ASSERT_EQ(sequences.size(), 216u);
  for (const known_sequence& sequence : sequences) {
    const std::vector<uint32_t> expected = reference_values(sequence.seed, sequence.count);
    ASSERT_EQ(digest_of(expected), sequence.digest) << "the model, seed " << sequence.seed;
    rand_generator random(sequence.seed);
    for (std::size_t i = 0; i < sequence.count; ++i) {
      ASSERT_EQ(random.next(), expected[i]) << "seed " << sequence.seed << ", value " << i;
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
