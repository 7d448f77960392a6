// Zeroed memory on a POSIX system: anonymous mappings, whose pages the
// system provides on first touch. Huge pages are left to the system.
#include <sys/mman.h>

#include <limits>

#include "platform.h"
#include "platform/grow_by_copy.h"

namespace init_bicluster {

std::size_t huge_page_size() { return 0; }

void ask_for_huge_pages(void*, std::size_t) {}

void* allocate_zeroed(std::size_t size, bool) {
  // A mapping of no bytes is refused; one byte more costs nothing.
  if (size == std::numeric_limits<std::size_t>::max()) return nullptr;
  void* memory =
      mmap(nullptr, size == 0 ? 1 : size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void* grow_zeroed(void* memory, std::size_t size, std::size_t new_size) {
  return grow_by_copy(memory, size, new_size);
}

void release_zeroed(void* memory, std::size_t size) {
  if (memory != nullptr) munmap(memory, size == 0 ? 1 : size);
}

}  // namespace init_bicluster
