// The process on every POSIX system: standard streams and signals, and
// arguments that are bytes already.
#include "standard_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform.h"

namespace init_bicluster {

void prepare_standard_streams_and_signals() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0) continue;
    // The lowest free descriptor is the closed one; a second open fills the
    // next closed one in the next round.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened > 2) close(opened);
  }
  // SIGPIPE keeps its default: a reader that stops early ends the tool
  // quietly, as it ends cat.
  signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace init_bicluster
