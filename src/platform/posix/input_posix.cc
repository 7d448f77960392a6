// Input files on a POSIX system, Linux among them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace init_bicluster {

// Retries the open for as long as a signal interrupts it, with no stop check; any other failure
// stores errno in `*error` and returns -1.
int open_input_file(const std::string& path, int* error) {
  for (;;) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) return descriptor;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

// Gives -1 for anything but a regular file with bytes, so an empty file reads the same as a pipe,
// a device or a failed fstat.
int64_t input_file_size(int descriptor) {
  struct stat info;
  const bool sized = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  return sized ? static_cast<int64_t>(info.st_size) : -1;
}

int64_t read_input(int descriptor, char* buffer, std::size_t size, const stop_check& should_stop,
                   int* error) {
  // Returns what read returns, 0 at the end; an interruption retries unless `should_stop` answers
  // true, which gives ECANCELED.
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
    if (should_stop && should_stop()) {
      *error = ECANCELED;
      return -1;
    }
  }
}

void close_input_file(int descriptor) { ::close(descriptor); }

}  // namespace init_bicluster
