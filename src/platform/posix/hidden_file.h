// The hidden file a run of the posix layer writes before it takes the
// path's place: named, so that the tool can remove it when a signal ends the
// process first.
#ifndef INIT_BICLUSTER_PLATFORM_POSIX_HIDDEN_FILE_H_
#define INIT_BICLUSTER_PLATFORM_POSIX_HIDDEN_FILE_H_

#include <string>

namespace init_bicluster {

// Remembers `path` (empty: none) as the hidden file of the run, to be
// removed when a signal ends the process. Holds off signals meanwhile.
void remember_hidden_file(const std::string& path);

// Makes the signals that end a process by default (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2) remove the remembered hidden
// file before they end it as they would have. Signals that are ignored stay
// so. For the tool alone: the library handles no signal.
void remove_hidden_file_on_signals();

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_POSIX_HIDDEN_FILE_H_
