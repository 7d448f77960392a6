// The process on Linux: what every POSIX system needs, and no more, since
// the new file has no name until it takes the path's place.
#include "platform.h"
#include "platform/posix/standard_process.h"

namespace init_bicluster {

void prepare_process() { prepare_standard_streams_and_signals(); }

}  // namespace init_bicluster
