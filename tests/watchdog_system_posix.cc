// The watchdog's view of a POSIX system: the processor wait and the
// processes of a test from /proc, where there is one (Linux); a scratch
// folder in /tmp.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "test_watchdog.h"
#include "watchdog_system.h"

namespace init_bicluster::test_watchdog {

namespace {

// The process groups to kill with a test that overruns.
std::array<std::atomic<pid_t>, 8> groups{};

// The waiting last seen of each task, by process and thread, and the wait
// counted since the test began.
std::map<std::pair<pid_t, pid_t>, long long> waiting_seen;
std::chrono::nanoseconds waited{0};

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
long long processor_wait_of(const std::string& schedstat_path) {
  std::ifstream in(schedstat_path);
  long long running = 0;
  long long waiting = -1;
  if (!(in >> running >> waiting)) return -1;
  return waiting;
}

// Adds to `waited` what this process's threads and its descendants waited
// for a processor since the last look (counting when `count`). A task first
// seen during the test counts all its waiting: it was born in the test.
void add_processor_wait(bool count) {
  std::vector<std::pair<pid_t, pid_t>> tasks;
  for (const pid_t thread : numbered_entries("/proc/self/task")) tasks.emplace_back(0, thread);
  for (const pid_t pid : descendants()) tasks.emplace_back(pid, 0);
  for (const auto& task : tasks) {
    const std::string path = task.first == 0
                                 ? "/proc/self/task/" + std::to_string(task.second) + "/schedstat"
                                 : "/proc/" + std::to_string(task.first) + "/schedstat";
    const long long waiting = processor_wait_of(path);
    if (waiting < 0) continue;
    const auto seen = waiting_seen.find(task);
    const long long before = seen == waiting_seen.end() ? (count ? 0 : waiting) : seen->second;
    if (count && waiting > before) waited += std::chrono::nanoseconds(waiting - before);
    waiting_seen[task] = waiting;
  }
}

}  // namespace

namespace system {

void start_counting_processor_wait() {
  waited = std::chrono::nanoseconds(0);
  waiting_seen.clear();
  add_processor_wait(false);
}

std::chrono::nanoseconds processor_wait() {
  add_processor_wait(true);
  return waited;
}

void kill_started_processes() {
  for (std::atomic<pid_t>& group : groups) {
    const pid_t pid = group.load();
    if (pid > 0) kill(-pid, SIGKILL);
  }
  for (const pid_t pid : descendants()) kill(pid, SIGKILL);
}

std::string make_scratch_folder() {
  // A test process that crashed could not remove its folder: the folders
  // of processes that no longer run go first. The name holds the process.
  const std::string prefix = "init_bicluster_tests_";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  std::string pattern = "/tmp/" + prefix + std::to_string(getpid()) + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "/tmp";
  // Every user may enter it: some tests run the tool as another user.
  chmod(pattern.c_str(), 0755);
  return pattern;
}

}  // namespace system

void watch(pid_t group) {
  for (std::atomic<pid_t>& slot : groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void unwatch(pid_t group) {
  for (std::atomic<pid_t>& slot : groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace init_bicluster::test_watchdog
