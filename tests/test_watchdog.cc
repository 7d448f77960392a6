#include "test_watchdog.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#ifndef INIT_BICLUSTER_TEST_BUILD_TIME_SCALE
#define INIT_BICLUSTER_TEST_BUILD_TIME_SCALE 1
#endif

namespace init_bicluster::test_watchdog {

namespace {

using clock = std::chrono::steady_clock;

// How often the watchdog looks at the test's processes.
constexpr std::chrono::milliseconds k_sample_interval{200};

struct state {
  std::mutex mutex;
  std::condition_variable changed;
  // The running test, its start, its limit and the time its processes spent
  // ready to run but kept waiting for a processor; no deadline between tests.
  std::string test_name;
  clock::time_point test_start;
  std::chrono::seconds limit{0};
  std::chrono::nanoseconds waited{0};
  // The waiting last seen of each task, by process and thread.
  std::map<std::pair<pid_t, pid_t>, long long> waiting_seen;
  bool running = false;
  double scale = 1;
  std::string scratch = "/tmp";
  std::array<std::atomic<pid_t>, 8> groups{};
};

state& watched() {
  static state* const instance = new state;
  return *instance;
}

// The numbers in the names of the folder `path`.
std::vector<pid_t> numbered_entries(const std::string& path) {
  std::vector<pid_t> numbers;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return numbers;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && number > 0) {
      numbers.push_back(static_cast<pid_t>(number));
    }
  }
  closedir(folder);
  return numbers;
}

// The processes descended from this one, found by their parents in /proc.
std::vector<pid_t> descendants() {
  std::map<pid_t, pid_t> parents;
  for (const pid_t pid : numbered_entries("/proc")) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name, in parentheses, may hold spaces: the fields after it count.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    char state_letter = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %ld", &state_letter, &parent) == 2) {
      parents[pid] = static_cast<pid_t>(parent);
    }
  }
  std::set<pid_t> family = {getpid()};
  std::vector<pid_t> found;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (family.count(parent) != 0 && family.insert(pid).second) {
        found.push_back(pid);
        grew = true;
      }
    }
  }
  return found;
}

// Nanoseconds the task spent ready to run while another had the processor,
// from the second field of its schedstat; -1 when it cannot be read.
long long processor_wait(const std::string& schedstat_path) {
  std::ifstream in(schedstat_path);
  long long running = 0;
  long long waiting = -1;
  if (!(in >> running >> waiting)) return -1;
  return waiting;
}

// Adds to the running test's waiting what its threads and descendants
// waited for a processor since the last look. A task first seen during the
// test counts all its waiting: it was born in the test. Requires the lock.
void add_processor_wait(state& s, bool count) {
  std::vector<std::pair<pid_t, pid_t>> tasks;
  for (const pid_t thread : numbered_entries("/proc/self/task")) tasks.emplace_back(0, thread);
  for (const pid_t pid : descendants()) tasks.emplace_back(pid, 0);
  for (const auto& task : tasks) {
    const std::string path = task.first == 0
                                 ? "/proc/self/task/" + std::to_string(task.second) + "/schedstat"
                                 : "/proc/" + std::to_string(task.first) + "/schedstat";
    const long long waiting = processor_wait(path);
    if (waiting < 0) continue;
    const auto seen = s.waiting_seen.find(task);
    const long long before = seen == s.waiting_seen.end() ? (count ? 0 : waiting) : seen->second;
    if (count && waiting > before) s.waited += std::chrono::nanoseconds(waiting - before);
    s.waiting_seen[task] = waiting;
  }
}

[[noreturn]] void overrun() {
  state& s = watched();
  std::fprintf(stderr, "\n%s ran past its time limit of %lld s: ended, its children killed\n",
               s.test_name.c_str(), static_cast<long long>(s.limit.count()));
  std::fflush(stderr);
  for (std::atomic<pid_t>& group : s.groups) {
    const pid_t pid = group.load();
    if (pid > 0) kill(-pid, SIGKILL);
  }
  // Children the test started by itself, and theirs, go too: one left
  // running would hold the runner's pipe open until the runner's own limit.
  for (const pid_t pid : descendants()) kill(pid, SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(s.scratch, ignored);
  _exit(1);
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
    add_processor_wait(s, true);
    // The test's own time: what the clock shows, less what a busy machine
    // kept its processes waiting.
    if (clock::now() - s.test_start - s.waited >= s.limit) overrun();
  }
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
  // A test process that crashed could not remove its folder: the folders
  // of processes that no longer run go first. The name holds the process.
  const std::string prefix = "init_bicluster_tests_";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  std::string pattern = "/tmp/" + prefix + std::to_string(getpid()) + "_XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) {
    s.scratch = pattern;
    chmod(pattern.c_str(), 0755);
  }
  std::thread(watch_loop).detach();
}

void begin_test(const std::string& name) {
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.test_name = name;
  s.test_start = clock::now();
  s.limit = std::chrono::seconds(static_cast<long long>(k_default_seconds * s.scale + 0.5));
  s.waited = std::chrono::nanoseconds(0);
  s.waiting_seen.clear();
  add_processor_wait(s, false);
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
  if (s.scratch != "/tmp") std::filesystem::remove_all(s.scratch, ignored);
}

const std::string& scratch_folder() { return watched().scratch; }

void allow_seconds(int seconds) {
  seconds = std::min(seconds, k_most_seconds);
  state& s = watched();
  std::lock_guard lock(s.mutex);
  s.limit = std::chrono::seconds(static_cast<long long>(seconds * s.scale + 0.5));
  s.changed.notify_all();
}

void watch(pid_t group) {
  for (std::atomic<pid_t>& slot : watched().groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void unwatch(pid_t group) {
  for (std::atomic<pid_t>& slot : watched().groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace init_bicluster::test_watchdog
