// Zeroed memory on Windows: committed virtual memory, zeroed by the system,
// whose pages it provides on first touch. Huge pages are left to the system.
#include <windows.h>

#include "platform.h"
#include "platform/grow_by_copy.h"

namespace init_bicluster {

std::size_t huge_page_size() { return 0; }

void ask_for_huge_pages(void*, std::size_t) {}

void* allocate_zeroed(std::size_t size, bool) {
  // No bytes are refused; one byte more costs nothing.
  return VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* grow_zeroed(void* memory, std::size_t size, std::size_t new_size) {
  return grow_by_copy(memory, size, new_size);
}

void release_zeroed(void* memory, std::size_t) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace init_bicluster
