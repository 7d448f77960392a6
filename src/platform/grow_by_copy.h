// Growing zeroed memory where the system cannot grow a block in place: the
// layers without mremap (posix, windows).
#ifndef INIT_BICLUSTER_PLATFORM_GROW_BY_COPY_H_
#define INIT_BICLUSTER_PLATFORM_GROW_BY_COPY_H_

#include <cstddef>
#include <cstring>

#include "platform.h"

namespace init_bicluster {

// grow_zeroed by moving the bytes: new memory from allocate_zeroed, the
// `size` bytes of `memory` copied into it, and `memory` released. Returns
// null, and leaves `memory` as it was, when the new memory cannot be had.
inline void* grow_by_copy(void* memory, std::size_t size, std::size_t new_size) {
  void* grown = allocate_zeroed(new_size, false);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, memory, size);
  release_zeroed(memory, size);
  return grown;
}

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_GROW_BY_COPY_H_
