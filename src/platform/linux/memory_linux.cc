// Zeroed memory on Linux: anonymous mappings, grown in place by mremap, on
// transparent huge pages where asked.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform.h"

namespace init_bicluster {

namespace {

// The size of the system's pages, 4 KiB where it cannot be had.
std::size_t page_size() {
  static const std::size_t size = [] {
    const long reported = sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  return size;
}

}  // namespace

std::size_t huge_page_size() {
  static const std::size_t size = [] {
    unsigned long long reported = 0;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re")) {
      if (std::fscanf(file, "%llu", &reported) != 1) reported = 0;
      std::fclose(file);
    }
    // A power of two, a whole number of pages, and small enough to map.
    const bool usable = reported >= page_size() && (reported & (reported - 1)) == 0 &&
                        reported <= (std::numeric_limits<std::size_t>::max() >> 2);
    return usable ? static_cast<std::size_t>(reported) : std::size_t{0};
  }();
  return size;
}

void ask_for_huge_pages(void* begin, std::size_t size) {
  const std::size_t huge = huge_page_size();
  if (huge == 0 || size < 2 * huge) return;
  const auto first = (reinterpret_cast<uintptr_t>(begin) + huge - 1) / huge * huge;
  const auto last = (reinterpret_cast<uintptr_t>(begin) + size) / huge * huge;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* allocate_zeroed(std::size_t wanted_size, bool huge_pages) {
  const std::size_t page = page_size();
  const std::size_t huge_page = huge_pages ? huge_page_size() : 0;
  if (wanted_size > std::numeric_limits<std::size_t>::max() - page - huge_page) return nullptr;
  const std::size_t size = (wanted_size + page - 1) / page * page;
  // Huge pages need a region aligned to their size: map a huge page more
  // and give back what lies outside the aligned part.
  const std::size_t mapped_size = size + huge_page;
  void* memory = mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (huge_page == 0) return memory;
  char* const start = static_cast<char*>(memory);
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
  char* const aligned = start + (huge_page - address % huge_page) % huge_page;
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  char* const end = start + mapped_size;
  if (end > aligned + size) munmap(aligned + size, static_cast<std::size_t>(end - aligned - size));
  // Only advice: without huge pages the table works the same.
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

void* grow_zeroed(void* memory, std::size_t size, std::size_t new_size) {
  void* grown = mremap(memory, size, new_size, MREMAP_MAYMOVE);
  return grown == MAP_FAILED ? nullptr : grown;
}

void release_zeroed(void* memory, std::size_t size) {
  // munmap takes the pages that hold any of the range, as they were mapped.
  if (memory != nullptr) munmap(memory, size);
}

}  // namespace init_bicluster
