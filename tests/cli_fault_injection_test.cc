// Write and close failures injected into the running executable by strace:
// every failure is reported, and nothing is written after it.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace init_bicluster {
namespace {

// AddressSanitizer's runtime and an emulator make writes and closes of their
// own, on the descriptors the output uses too, which strace cannot tell apart
// from the tool's; the ordinary native build runs these tests.
#if !defined(__SANITIZE_ADDRESS__) && !defined(TOOL_UNDER_EMULATOR)

const char* const k_strace = "/usr/bin/strace";
const char* const k_traced_calls = "write,close,linkat,renameat,openat,fdatasync,fchmod";
// Buffered records and column lines long enough to be written directly.
const char* const k_numbers = "3000 6000 10 1 3000 5 7";

// How many times the log `log` shows its run stopped.
int stops(const std::string& log) {
  const std::string text = read_file(log);
  int count = 0;
  for (std::size_t at = 0; (at = text.find("stopped by SIGSTOP", at)) != std::string::npos; ++at)
    ++count;
  return count;
}

// Waits until `done` says so.
void wait_until(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Lets every stopped run of the tool on `output` go on.
void continue_tools(const std::string& output) {
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command_line = read_file(entry.path().string() + "/cmdline");
    if (command_line.starts_with(std::string(TOOL_PATH) + '\0') &&
        command_line.find(std::string(1, '\0') + output + '\0') != std::string::npos) {
      found = true;
      kill(static_cast<pid_t>(std::stol(name)), SIGCONT);
    }
  }
  EXPECT_TRUE(found) << "no run of the tool on " << output;
}

class FaultInjection : public CommandLine {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(k_strace)) GTEST_SKIP() << "strace is not installed";
    CommandLine::SetUp();
    log_ = directory_ + "/../" + std::filesystem::path(directory_).filename().string() + ".log";
  }
  void TearDown() override {
    std::filesystem::remove(log_);
    CommandLine::TearDown();
  }

  // Runs the tool with `arguments` (by default seed 1 on the output) under
  // strace, logging to `log` the calls of `trace` (by default those that
  // write and put the file in place), with `injections` (inject=... rules)
  // applied to them.
  process_result run_traced(const std::string& log, const std::vector<std::string>& injections,
                            std::vector<std::string> arguments = {},
                            const run_options& options = {},
                            const std::string& trace = k_traced_calls) const {
    if (arguments.empty()) arguments = args("--seed=1 " + std::string(k_numbers), output_);
    // LeakSanitizer, in sanitizer builds, cannot work under ptrace.
    std::vector<std::string> command = {
        "strace", "-o", log, "-e", "trace=" + trace, "-E", "ASAN_OPTIONS=detect_leaks=0"};
    for (const std::string& injection : injections)
      command.insert(command.end(), {"-e", injection});
    command.push_back(TOOL_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(k_strace, command, options);
  }

  // Runs the tool with seed 1 under strace on an old output file, with
  // `injections` applied and the resource limits `limits` set.
  process_result run_injected(const std::vector<std::string>& injections = {},
                              const std::vector<std::pair<int, rlim_t>>& limits = {}) {
    write_old_file();
    run_options options;
    options.limits = limits;
    return run_traced(log_, injections, {}, options);
  }

  // Runs the tool with `arguments` as run_traced does, stopped by the
  // injection `stop`; calls `meanwhile` while it is stopped, and lets it go on.
  process_result run_stopped(const std::string& stop, const std::vector<std::string>& arguments,
                             const run_options& options, const std::function<void()>& meanwhile) {
    std::filesystem::remove(log_);
    process_result result;
    std::thread run([&] { result = run_traced(log_, {stop}, arguments, options); });
    wait_until([&] { return stops(log_) > 0; });
    meanwhile();
    continue_tools(arguments.back());
    run.join();
    return result;
  }

  // The traced calls, one line each.
  std::vector<std::string> traced_calls() const {
    std::istringstream lines(read_file(log_));
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

  // Runs the tool without a failure and finds its output's calls among all
  // it makes: how a write to the output begins, with the descriptor of the
  // first record's write, how many writes come before the output's first and
  // how many of its own there are, which close, counted among all, is the
  // output's, which open first names the path, and which makes the unnamed
  // new file.
  void find_output_calls() {
    ASSERT_EQ(run_injected().exit_status, 0);
    std::size_t writes = 0;
    std::size_t closes = 0;
    std::size_t opens = 0;
    for (const std::string& call : traced_calls()) {
      opens += call.starts_with("openat(");
      if (path_open_ == 0 && call.find("\"" + output_ + "\"") != std::string::npos) {
        path_open_ = opens;
      }
      if (call.find("O_TMPFILE") != std::string::npos) unnamed_open_ = opens;
      if (output_write_.empty() && call.find(", \"BICLUSTER 0\\n") != std::string::npos) {
        output_write_ = call.substr(0, call.find(' ') + 1);
        output_close_call_ = "close(" + call.substr(6, call.find(',') - 6) + ")";
        writes_before_output_ = writes;
      }
      writes += call.starts_with("write(");
      output_writes_ +=
          output_close_ == 0 && !output_write_.empty() && call.starts_with(output_write_);
      closes += call.starts_with("close(");
      if (output_close_ == 0 && !output_write_.empty() && call.starts_with(output_close_call_)) {
        output_close_ = closes;
      }
    }
    ASSERT_GT(output_writes_, 10u);
  }

  std::string output_write_;
  std::string output_close_call_;
  std::size_t writes_before_output_ = 0;
  std::size_t output_writes_ = 0;
  std::size_t output_close_ = 0;
  std::size_t path_open_ = 0;
  std::size_t unnamed_open_ = 0;
  std::string log_;
};

// Each failure leaves the old file and nothing beside it. Every write to
// the output that fails is reported, and is the last. A signal in the
// final step waits until the new file is in place; a file system without
// unnamed files gets a hidden one, which a failure removes.
TEST_F(FaultInjection, EveryFailureLeavesTheOldFileOrTheWholeNewOne) {
  ASSERT_NO_FATAL_FAILURE(find_output_calls());
  ASSERT_GT(unnamed_open_, 0u);
  const std::string new_file = library_file(args(k_numbers), 1);
  const std::pair<int, rlim_t> small_files = {RLIMIT_FSIZE, 65536};
  struct failure {
    std::string injection;
    int exit_status;
    std::string message;  // empty: the new file replaced the old one
    // For a status of 0: replaced all the same, not written in place.
    bool replaced = false;
    std::vector<std::pair<int, rlim_t>> limits = {};
    std::size_t writes = 0;  // the output's writes made, the last failed
  };
  std::vector<failure> cases = {
      {"inject=close:error=EIO:when=" + std::to_string(output_close_), 1, "Input/output error"},
      {"inject=linkat:error=ENOSPC", 1, "No space left on device"},
      {"inject=renameat:error=EXDEV", 1, "Invalid cross-device link"},
      {"inject=linkat:signal=SIGTERM", -1, ""},
      {"inject=renameat:signal=SIGTERM", -1, ""},
      {"inject=fdatasync:error=EIO", 1, "Input/output error"},
      // Labelling the new file: before anything is drawn, then at the end.
      {"inject=fchmod:error=EDQUOT:when=1", 1, "Disk quota exceeded"},
      {"inject=fchmod:error=ENOSPC:when=2", 1, "No space left on device"},
      {"inject=fchmod:error=ENOMEM:when=1", 1, "Cannot allocate memory"},
      {"inject=fchmod:error=EPERM:when=2", 1, "Operation not permitted"},
      {"inject=fchmod:error=EPERM:when=1", 0, ""},
      // FAT through FUSE has no chmod, and every file the same mode.
      {"inject=fchmod:error=ENOSYS:when=2", 0, "", true},
      {"inject=openat:error=ENFILE:when=" + std::to_string(unnamed_open_), 1,
       "Too many open files in system"},
      {"inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed_open_),
       1,
       "File too large",
       false,
       {small_files}},
  };
  for (std::size_t position = 1; position <= output_writes_; ++position) {
    cases.push_back(
        {"inject=write:error=EIO:when=" + std::to_string(writes_before_output_ + position),
         1,
         "Input/output error",
         false,
         {},
         position});
  }
  for (const failure& c : cases) {
    const process_result result = run_injected({c.injection}, c.limits);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.injection;
    std::size_t written = 0;
    bool failed = false;
    for (const std::string& call : c.writes > 0 ? traced_calls() : std::vector<std::string>{}) {
      if (written > 0 && call.starts_with(output_close_call_)) break;
      if (!call.starts_with(output_write_)) continue;
      EXPECT_FALSE(failed) << "a write after the failure at " << c.writes << ": " << call;
      ++written;
      failed = call.find("INJECTED") != std::string::npos;
    }
    EXPECT_EQ(written, c.writes) << c.injection;
    if (!c.message.empty()) {
      EXPECT_EQ(result.standard_error, "Could not write output file: " + c.message + "\n");
      expect_old_file_alone(c.injection);
      continue;
    }
    EXPECT_TRUE(read_file(output_) == new_file) << c.injection << ": not the whole new file";
    // A refusal to label the new file writes the path in place.
    struct stat after;
    ASSERT_EQ(stat(output_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == old_file_.st_ino, c.exit_status == 0 && !c.replaced) << c.injection;
    EXPECT_EQ(entries(), 1) << c.injection << ": something was left beside the output";
  }
}

// Changes made while a run is stopped, just after it first opened the path
// or just before its final step: the new file takes the identity the old
// one has then, a folder moved away or swapped for a link keeps the write in
// the folder that was checked, and a path that no longer names the checked
// file (or now names one where there was none) is left alone, the run
// failed; a link planted where the run found no file is followed only as
// the kernel follows it; a folder made append-only keeps no hidden file.
TEST_F(FaultInjection, ChangesDuringTheRunAreHeeded) {
  // The calls to stop at: the path's first open, and the sync of the final
  // step.
  ASSERT_NO_FATAL_FAILURE(find_output_calls());
  const std::string after_open = "inject=openat:signal=SIGSTOP:when=" + std::to_string(path_open_);
  const std::string before_commit = "inject=fdatasync:signal=SIGSTOP";
  // A link planted in a sticky folder is followed only by its owner's runs.
  const kernel_setting symlinks("protected_symlinks", "1");
  const struct {
    const char* what;
    std::string stop;
    std::string setup;   // once the folder d holds f ("old\n")
    std::string change;  // made while the run, writing d/f, is stopped
    way expected;        // for d/f as the change left it
    std::string message = "";
    // Another file, and its bytes after the run ("new": the run's, "missing": none).
    std::string other = "";
    std::string bytes = "";
    std::string cleanup = "";
  } cases[] = {
      {"mode and ACL changed", before_commit, " && chmod 644 d/f && setfacl -m u:2003:rw d/f",
       "chmod 600 d/f && setfacl -x u:2003 d/f", replaced},
      {"folder swapped for a link", before_commit, " && mkdir o && echo other > o/f",
       "mv d moved && ln -s o d", kept, "", "moved/f", "new"},
      {"file replaced by another", before_commit, "", "echo other > d/g && mv d/g d/f", kept,
       k_changed},
      {"second name made", before_commit, "", "ln d/f d/g", kept, k_changed, "d/g", "old\n"},
      {"new path made", before_commit, " && rm d/f", "echo other > d/f", kept, k_changed},
      {"file rotated after the open", after_open, "", "mv d/f d/f.1 && echo fresh > d/f", kept,
       k_changed, "d/f.1", "old\n"},
      {"file made after the open found none", after_open, " && rm d/f", "echo other > d/f", kept,
       k_changed},
      {"link planted after the open found none", after_open,
       " && rm d/f && chmod 1777 d && mkdir -m 700 r",
       "ln -s ../r/victim d/f && chown -h 65534 d/f", refused, "Could not open output file\n",
       "r/victim", "missing"},
      {"folder made append-only", before_commit, "", "chattr +a d", kept,
       "Could not write output file: Operation not permitted\n", "", "", "chattr -a d"},
  };
  for (const auto& c : cases) {
    // The change is made, and the path noted, while the run is stopped.
    const row_runner stopped = [&](const std::vector<std::string>& arguments,
                                   const run_options& options, const std::function<void()>& ready) {
      return run_stopped(c.stop, arguments, options, [&] {
        EXPECT_EQ(shell(directory_, c.change), "") << c.what;
        ready();
      });
    };
    check_row({c.what, "mkdir d && mv f d/f" + c.setup, c.expected, "d/f", c.cleanup, c.message},
              k_numbers, 1, stopped);
    if (c.other.empty()) continue;
    const std::string other = directory_ + "/" + c.other;
    EXPECT_EQ(std::filesystem::exists(other), c.bytes != "missing") << c.what;
    EXPECT_TRUE(c.bytes == "missing" ||
                read_file(other) == (c.bytes == "new" ? library_file(args(k_numbers), 1) : c.bytes))
        << c.what << ": " << c.other;
  }
}

// Runs that commit to one path at once: each is stopped before its final
// step until both are, and again once it names its new file; both are let
// go together once both are stopped again or one waits for the other's
// lock. Exactly one succeeds; the other fails and leaves the winner's file.
TEST_F(FaultInjection, OfRunsThatCommitAtOnceExactlyOneSucceeds) {
  const std::string logs[2] = {log_ + ".1", log_ + ".2"};
  for (const bool new_path : {false, true}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE((new_path ? "new path, round " : "old file, round ") + std::to_string(round));
      std::filesystem::remove(output_);
      if (!new_path) write_file(output_, "old\n");
      for (const std::string& log : logs) std::filesystem::remove(log);
      const auto start = [&](int i, const std::vector<std::string>& arguments) {
        return run_traced(
            logs[i], {"inject=fdatasync:signal=SIGSTOP", "inject=linkat:signal=SIGSTOP:when=1"},
            arguments);
      };
      expect_one_whole_file(k_numbers, false, start, [&] {
        wait_until([&] { return stops(logs[0]) > 0 && stops(logs[1]) > 0; });
        continue_tools(output_);
        wait_until([&] { return stops(logs[0]) > 1 || stops(logs[1]) > 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        continue_tools(output_);
      });
    }
  }
  for (const std::string& log : logs) std::filesystem::remove(log);
}

// A file written in place (here for its second name) is locked for the whole
// run: other runs fail at once and leave it to the first, whose bytes it
// then holds whole. Its close that fails, as some file systems report a
// write that failed late, is a failure too.
TEST_F(FaultInjection, AFileWrittenInPlaceKeepsOtherRunsOutAndReportsItsClose) {
  write_file(output_, "old\n");
  ASSERT_EQ(link(output_.c_str(), (directory_ + "/other-name").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(find_output_calls());
  const std::string stop =
      "inject=write:signal=SIGSTOP:when=" + std::to_string(writes_before_output_ + 1);
  const process_result first =
      run_stopped(stop, args("--seed=1 " + std::string(k_numbers), output_), {}, [&] {
        for (int seed = 2; seed <= 5; ++seed) {
          const process_result other =
              run(args("--seed=" + std::to_string(seed) + " " + k_numbers, output_));
          EXPECT_EQ(other.exit_status, 1) << seed;
          EXPECT_EQ(other.standard_error,
                    "Could not write output file: another program holds a lock on the file\n")
              << seed;
        }
      });
  EXPECT_EQ(first.exit_status, 0);
  const std::string expected = library_file(args(k_numbers), 1);
  EXPECT_TRUE(read_file(output_) == expected) << "not the first run's whole file";
  EXPECT_TRUE(read_file(directory_ + "/other-name") == expected);
  const process_result failed =
      run_injected({"inject=close:error=EIO:when=" + std::to_string(output_close_)});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.standard_error, "Could not write output file: Input/output error\n");
}

// A fault in any call from the run's first naming of the path to its first
// write of the file (a want of descriptors or memory, an I/O error, an
// interruption) never leads to a write in place: a size limit then makes
// the first write fail, and the old file must stay, bytes and inode.
TEST_F(FaultInjection, AFailedCheckNeverPutsTheOldFileAtRisk) {
  test_watchdog::allow_seconds(30);
  write_file(output_, "old\n");
  ASSERT_EQ(run_traced(log_, {}, {}, {}, "all").exit_status, 0);
  // Calls that cannot fail for want of anything, or that belong to the
  // memory allocator, are left out. The log of each run goes nowhere: the
  // size limit holds for strace too.
  const std::set<std::string> k_left_out = {
      "brk",   "mmap",    "munmap", "mprotect",       "madvise",      "mremap",
      "futex", "geteuid", "getpid", "rt_sigprocmask", "rt_sigaction", "exit_group"};
  std::map<std::string, int> counts;
  std::vector<std::pair<std::string, int>> swept;
  bool named = false;
  for (const std::string& call : traced_calls()) {
    const std::size_t parenthesis = call.find('(');
    if (parenthesis == std::string::npos || call.starts_with("---") || call.starts_with("+++")) {
      continue;
    }
    const std::string name = call.substr(0, parenthesis);
    const int occurrence = ++counts[name];
    named = named || call.find("\"" + output_ + "\"") != std::string::npos;
    if (name == "write" && call.find("\"BICLUSTER 0\\n") != std::string::npos) break;
    if (named && !k_left_out.contains(name)) swept.emplace_back(name, occurrence);
  }
  ASSERT_GT(swept.size(), 20u);
  run_options options;
  options.limits = {{RLIMIT_FSIZE, 1000}};
  for (const auto& [name, occurrence] : swept) {
    for (const char* error : {"ENFILE", "ENOMEM", "EIO", "EINTR", "EAGAIN"}) {
      const std::string injection =
          "inject=" + name + ":error=" + error + ":when=" + std::to_string(occurrence);
      write_old_file();
      const process_result result = run_traced("/dev/null", {injection}, {}, options, name);
      EXPECT_EQ(result.exit_status, 1) << injection;
      EXPECT_TRUE(result.standard_error.starts_with("Could not "))
          << injection << ": " << result.standard_error;
      expect_old_file_alone(injection);
    }
  }
}

#endif

}  // namespace
}  // namespace init_bicluster
