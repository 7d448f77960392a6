// The limits of the layers that write a run's new file under a hidden name
// beside the path and wait for another run's lock (posix, windows).
#ifndef INIT_BICLUSTER_PLATFORM_NEW_FILE_LIMITS_H_
#define INIT_BICLUSTER_PLATFORM_NEW_FILE_LIMITS_H_

#include <chrono>
#include <cstddef>

namespace init_bicluster {

// How many hidden names are tried before giving up, how much of the
// target's name one keeps, and how many random characters follow it.
constexpr int k_name_attempts = 100;
constexpr std::size_t k_kept_name = 200;
constexpr int k_random_characters = 12;

// How long a lock that another holds is waited for at the end of a run,
// and the longest pause between two tries.
constexpr std::chrono::seconds k_lock_wait{10};
constexpr std::chrono::milliseconds k_longest_pause{64};

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_NEW_FILE_LIMITS_H_
