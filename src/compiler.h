// Everything the library asks of its compiler beyond standard C++20, in one
// place: prefetches, forced inlining, byte swaps, functions compiled for an
// instruction set of their own and the processor's features at run time. A
// port to another compiler changes this file only; where it offers none of
// this, the library builds its portable code, with the x86-64 vector paths
// left out.
#ifndef INIT_BICLUSTER_COMPILER_H_
#define INIT_BICLUSTER_COMPILER_H_

#include <cstdint>

// 1 when the x86-64 vector paths are built: an x86-64 target and a compiler
// (GCC or clang) that compiles a function for an instruction set of its own
// and tells the processor's features; 0 otherwise.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INIT_BICLUSTER_X86_VECTOR_PATHS 1
#else
#define INIT_BICLUSTER_X86_VECTOR_PATHS 0
#endif

// Put before a function: compiles it for the instruction-set extensions
// named in the string `features` (GCC's names, such as "avx2,bmi2"). Such a
// function may run only on a processor that has them. Used only where
// INIT_BICLUSTER_X86_VECTOR_PATHS is 1; empty where the compiler has no such
// attribute.
#if INIT_BICLUSTER_X86_VECTOR_PATHS
#define INIT_BICLUSTER_TARGET(features) __attribute__((target(features)))
#else
#define INIT_BICLUSTER_TARGET(features)
#endif

// Put before a function: asks that every call of it be inlined, also where
// the compiler judges it too large. Empty where the compiler cannot be asked.
#if defined(__GNUC__) || defined(__clang__)
#define INIT_BICLUSTER_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define INIT_BICLUSTER_ALWAYS_INLINE
#endif

// Asks the processor to bring the cache line at `address` (any pointer
// expression) into its cache, to be written soon. A hint only: it changes
// no value, and does nothing where the compiler has no such hint.
#if defined(__GNUC__) || defined(__clang__)
#define INIT_BICLUSTER_PREFETCH_FOR_WRITE(address) __builtin_prefetch((address), 1)
#else
#define INIT_BICLUSTER_PREFETCH_FOR_WRITE(address) static_cast<void>(address)
#endif

namespace init_bicluster {

// Returns `word` with its eight bytes in the opposite order. Any value.
inline uint64_t swap_bytes(uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(word);
#else
  word = (word & 0x00000000FFFFFFFFu) << 32 | word >> 32;
  word = (word & 0x0000FFFF0000FFFFu) << 16 | (word >> 16 & 0x0000FFFF0000FFFFu);
  return (word & 0x00FF00FF00FF00FFu) << 8 | (word >> 8 & 0x00FF00FF00FF00FFu);
#endif
}

#if INIT_BICLUSTER_X86_VECTOR_PATHS

// Makes INIT_BICLUSTER_PROCESSOR_HAS ready to answer; call it before the
// first question. Safe at any time, also before main, from any thread.
inline void prepare_processor_features() { __builtin_cpu_init(); }

// True when the processor running the program has the instruction-set
// extension `feature`, a string literal with GCC's name of it ("avx2",
// "bmi2", "avx512vbmi2", ...). Requires prepare_processor_features() first.
#define INIT_BICLUSTER_PROCESSOR_HAS(feature) __builtin_cpu_supports(feature)

#endif  // INIT_BICLUSTER_X86_VECTOR_PATHS

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_COMPILER_H_
