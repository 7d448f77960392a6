// What the process needs on every POSIX system, Linux included.
#ifndef INIT_BICLUSTER_PLATFORM_POSIX_STANDARD_PROCESS_H_
#define INIT_BICLUSTER_PLATFORM_POSIX_STANDARD_PROCESS_H_

namespace init_bicluster {

// Opens every closed standard stream on the null device, so that no file
// the run opens takes its place, and ignores SIGXFSZ, so that a file-size
// limit is reported as a failed write. SIGPIPE keeps its default.
void prepare_standard_streams_and_signals();

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_POSIX_STANDARD_PROCESS_H_
