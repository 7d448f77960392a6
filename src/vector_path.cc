/*
 * Finds the widest path the processor runs once, on first use, and keeps it in a function-local
 * static. The path in use is a second static that starts as that best and can only be set to it or
 * a narrower one.
 */
#include "vector_path.h"

namespace init_bicluster {

namespace {

vector_path detect() {
#if INIT_BICLUSTER_X86_VECTOR_PATHS
  prepare_processor_features();
  const bool has_avx2 =
      INIT_BICLUSTER_PROCESSOR_HAS("avx2") && INIT_BICLUSTER_PROCESSOR_HAS("bmi") &&
      INIT_BICLUSTER_PROCESSOR_HAS("bmi2") && INIT_BICLUSTER_PROCESSOR_HAS("popcnt");
  if (!has_avx2) return vector_path::baseline;
  const bool has_avx512 =
      INIT_BICLUSTER_PROCESSOR_HAS("avx512f") && INIT_BICLUSTER_PROCESSOR_HAS("avx512bw") &&
      INIT_BICLUSTER_PROCESSOR_HAS("avx512vl") && INIT_BICLUSTER_PROCESSOR_HAS("avx512vbmi") &&
      INIT_BICLUSTER_PROCESSOR_HAS("avx512vbmi2");
  return has_avx512 ? vector_path::avx512 : vector_path::avx2;
#else
  return vector_path::baseline;
#endif
}

vector_path& selected() {
  static vector_path path = best_vector_path();
  return path;
}

}  // namespace

vector_path best_vector_path() {
  static const vector_path best = detect();
  return best;
}

vector_path selected_vector_path() { return selected(); }

bool select_vector_path(vector_path path) {
  // Paths compare by their place in the enum, so asking for avx512 on a machine whose best is avx2
  // is refused.
  if (static_cast<int>(path) > static_cast<int>(best_vector_path())) return false;
  selected() = path;
  return true;
}

}  // namespace init_bicluster
