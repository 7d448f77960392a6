#include "test_watchdog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "watchdog_system.h"

#ifndef INIT_BICLUSTER_TEST_BUILD_TIME_SCALE
#define INIT_BICLUSTER_TEST_BUILD_TIME_SCALE 1
#endif

namespace init_bicluster::test_watchdog {

namespace {

using clock = std::chrono::steady_clock;

// How often the watchdog looks at the test.
constexpr std::chrono::milliseconds k_sample_interval{200};

// The folders this process makes begin so.
constexpr const char* k_scratch_prefix = "init_bicluster_tests_";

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
  std::fprintf(stderr, "\n%s ran past its time limit of %lld s: ended, its children killed\n",
               s.test_name.c_str(), static_cast<long long>(s.limit.count()));
  std::fflush(stderr);
  // A child left running would hold the runner's pipe open until the
  // runner's own limit.
  system::kill_started_processes();
  std::error_code ignored;
  if (s.scratch.find(k_scratch_prefix) != std::string::npos) {
    std::filesystem::remove_all(s.scratch, ignored);
  }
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
    if (!s.running) continue;
    // The test's own time: what the clock shows, less what a busy machine
    // kept its processes waiting.
    if (clock::now() - s.test_start - system::processor_wait() >= s.limit) overrun();
  }
}

std::chrono::seconds scaled(int seconds) {
  return std::chrono::seconds(static_cast<long long>(seconds * watched().scale + 0.5));
}

}  // namespace

void start() {
  state& s = watched();
  // The build knows when it is slow (sanitizers, an emulator); the
  // environment may only add time.
  s.scale = INIT_BICLUSTER_TEST_BUILD_TIME_SCALE;
  if (const char* scale = std::getenv("INIT_BICLUSTER_TEST_TIME_SCALE")) {
    s.scale = std::max(s.scale, std::atof(scale));
  }
  s.scratch = system::make_scratch_folder();
  std::thread(watch_loop).detach();
}

void begin_test(const std::string& name) {
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.test_name = name;
  s.test_start = clock::now();
  s.limit = scaled(k_default_seconds);
  system::start_counting_processor_wait();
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
  if (s.scratch.find(k_scratch_prefix) != std::string::npos) {
    std::filesystem::remove_all(s.scratch, ignored);
  }
}

const std::string& scratch_folder() { return watched().scratch; }

void allow_seconds(int seconds) {
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.limit = scaled(std::min(seconds, k_most_seconds));
  s.changed.notify_all();
}

}  // namespace init_bicluster::test_watchdog
