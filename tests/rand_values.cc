// Writes the model's values of srand(seed) and rand() for each line of
// rand_sequences.tsv (a seed, a count and a digest): the first `count`, each
// as four bytes lowest first, to rand-N.bin in the working folder for the
// N-th line from 1, for check_digests.sh to compare with the digests.
#include <string>
#include <vector>

#include "reference_model.h"
#include "test_files.h"

int main() {
  int line = 0;
  for (const std::vector<std::string>& row : init_bicluster::read_table("rand_sequences.tsv")) {
    init_bicluster::reference_rand random(static_cast<uint32_t>(std::stoul(row.at(0))));
    std::string bytes;
    for (unsigned long count = std::stoul(row.at(1)); count > 0; --count) {
      const uint32_t value = random.next();
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
    }
    init_bicluster::write_file("rand-" + std::to_string(++line) + ".bin", bytes);
  }
  return line > 0 ? 0 : 1;
}
