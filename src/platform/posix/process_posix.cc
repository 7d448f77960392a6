// The process on a POSIX system other than Linux: what every POSIX system
// needs, and the removal of the hidden file when a signal ends the run.
#include "hidden_file.h"
#include "platform.h"
#include "standard_process.h"

namespace init_bicluster {

void prepare_process() {
  prepare_standard_streams_and_signals();
  // The new file has a name from the start here: a signal that ends the
  // run takes it away first.
  remove_hidden_file_on_signals();
}

}  // namespace init_bicluster
