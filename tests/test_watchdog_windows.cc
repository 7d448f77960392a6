// The watchdog on Windows, where no /proc tells how long a test waited for
// a processor: the limit is the clock's, scaled by the build (an emulator's
// scale leaves a slow machine ample time). The tests that start processes
// are not built here, so there are no process groups to kill.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "test_watchdog.h"

#ifndef INIT_BICLUSTER_TEST_BUILD_TIME_SCALE
#define INIT_BICLUSTER_TEST_BUILD_TIME_SCALE 1
#endif

namespace init_bicluster::test_watchdog {

namespace {

using clock = std::chrono::steady_clock;

// How often the watchdog looks at the clock.
constexpr std::chrono::milliseconds k_sample_interval{200};

struct state {
  std::mutex mutex;
  std::condition_variable changed;
  // The running test, its start and its limit; no deadline between tests.
  std::string test_name;
  clock::time_point test_start;
  std::chrono::seconds limit{0};
  bool running = false;
  double scale = 1;
  std::string scratch;
};

state& watched() {
  static state* const instance = new state;
  return *instance;
}

[[noreturn]] void overrun() {
  state& s = watched();
  std::fprintf(stderr, "\n%s ran past its time limit of %lld s: ended\n", s.test_name.c_str(),
               static_cast<long long>(s.limit.count()));
  std::fflush(stderr);
  std::error_code ignored;
  std::filesystem::remove_all(s.scratch, ignored);
  std::_Exit(1);
}

void watch_loop() {
  state& s = watched();
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.running) {
      s.changed.wait(lock);
      continue;
    }
    s.changed.wait_for(lock, k_sample_interval);
    if (s.running && clock::now() - s.test_start >= s.limit) overrun();
  }
}

}  // namespace

void start() {
  state& s = watched();
  s.scale = INIT_BICLUSTER_TEST_BUILD_TIME_SCALE;
  if (const char* scale = std::getenv("INIT_BICLUSTER_TEST_TIME_SCALE")) {
    s.scale = std::max(s.scale, std::atof(scale));
  }
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  const std::string prefix = "init_bicluster_tests_" + std::to_string(GetCurrentProcessId()) + "_";
  for (unsigned number = GetTickCount(); !failed; ++number) {
    const std::filesystem::path folder = base / (prefix + std::to_string(number % 1000000));
    if (std::filesystem::create_directory(folder, failed)) {
      s.scratch = folder.generic_string();
      break;
    }
  }
  if (s.scratch.empty()) s.scratch = base.generic_string();
  std::thread(watch_loop).detach();
}

void begin_test(const std::string& name) {
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.test_name = name;
  s.test_start = clock::now();
  s.limit = std::chrono::seconds(static_cast<long long>(k_default_seconds * s.scale + 0.5));
  s.running = true;
  s.changed.notify_all();
}

void end_test() {
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.running = false;
  s.changed.notify_all();
}

void finish() {
  state& s = watched();
  std::error_code ignored;
  if (s.scratch.find("init_bicluster_tests_") != std::string::npos) {
    std::filesystem::remove_all(s.scratch, ignored);
  }
}

const std::string& scratch_folder() { return watched().scratch; }

void allow_seconds(int seconds) {
  seconds = std::min(seconds, k_most_seconds);
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.limit = std::chrono::seconds(static_cast<long long>(seconds * s.scale + 0.5));
  s.changed.notify_all();
}

void watch(pid_t) {}

void unwatch(pid_t) {}

}  // namespace init_bicluster::test_watchdog
