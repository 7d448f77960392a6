// The watchdog's view of Windows: no /proc tells how long a test waited for
// a processor, so the limit is the clock's, scaled by the build (an
// emulator's scale leaves a slow machine ample time). The tests that start
// processes are not built here, so there are none to kill.
#include <windows.h>

#include <filesystem>

#include "test_watchdog.h"
#include "watchdog_system.h"

namespace init_bicluster::test_watchdog {

namespace system {

void start_counting_processor_wait() {}

std::chrono::nanoseconds processor_wait() { return std::chrono::nanoseconds(0); }

void kill_started_processes() {}

std::string make_scratch_folder() {
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  const std::string prefix = "init_bicluster_tests_" + std::to_string(GetCurrentProcessId()) + "_";
  for (unsigned number = GetTickCount(); !failed; ++number) {
    const std::filesystem::path folder = base / (prefix + std::to_string(number % 1000000));
    if (std::filesystem::create_directory(folder, failed)) return folder.generic_string();
  }
  return base.generic_string();
}

}  // namespace system

void watch(pid_t) {}

void unwatch(pid_t) {}

}  // namespace init_bicluster::test_watchdog
