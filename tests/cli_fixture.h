// A fixture for running the built executable in a fresh temporary folder.
#ifndef INIT_BICLUSTER_TESTS_CLI_FIXTURE_H_
#define INIT_BICLUSTER_TESTS_CLI_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "init_bicluster.h"
#include "process_runner.h"
#include "run_params.h"
#include "test_watchdog.h"

namespace init_bicluster {

// Sets the kernel's setting fs.`name` (/proc/sys/fs) to `value` while it
// lives, and then back. Requires root.
class kernel_setting {
 public:
  kernel_setting(const std::string& name, const std::string& value)
      : path_("/proc/sys/fs/" + name), old_(read_file(path_)) {
    write_file(path_, value);
  }
  kernel_setting(const kernel_setting&) = delete;
  kernel_setting& operator=(const kernel_setting&) = delete;
  ~kernel_setting() {
    if (!old_.empty()) write_file(path_, old_);
  }

 private:
  std::string path_;
  std::string old_;
};

// What a run that finds the path changed under it says.
inline const char k_changed[] =
    "Could not write output file: another program changed the path during the run\n";

// How a row's run leaves its output path: replaced by a new file, written in
// place, kept as it was, or (where there was none) not made, or made.
enum way { replaced, in_place, kept, refused, created };

// A run in a fresh folder that holds the file f ("old\n"), once the shell
// command `setup` has run there, on the path `name` (from the folder, or
// whole). `cleanup` undoes what outlives the folder (mounts, flags).
struct folder_row {
  const char* what;
  std::string setup = "";
  way expected = replaced;
  std::string name = "f";
  std::string cleanup = "";
  std::string message = "";  // standard error; a run with one fails
  bool as_nobody = false;
  // A shell command that runs the tool, its path and arguments following
  // ("$@"); it drops to the user itself, with what it keeps.
  std::string wrapper = "";
  std::vector<std::pair<int, rlim_t>> limits = {};
  bool standard_output_on_file = false;
  bool standard_error_on_file = false;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_watchdog::scratch_folder() + "/init_bicluster_cli_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    output_ = directory_ + "/out.txt";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Runs the tool with `arguments` after its name.
  process_result run(std::vector<std::string> arguments, const run_options& options = {}) {
    arguments.insert(arguments.begin(), "init_bicluster");
    return run_tool(tool_, arguments, options);
  }

 public:
  // Runs the executable `tool` with the argument vector `arguments` (the
  // first entry is its name), through the emulator in a cross build.
  static process_result run_tool(const std::string& tool, std::vector<std::string> arguments,
                                 const run_options& options = {}) {
    std::vector<std::string> emulator;
    for (std::string_view rest = TOOL_EMULATOR; !rest.empty();) {
      const std::size_t bar = std::min(rest.find('|'), rest.size());
      emulator.emplace_back(rest.substr(0, bar));
      rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    if (emulator.empty()) return run_process(tool, arguments, options);
    // qemu-user names the program as -0 says.
    emulator.insert(emulator.end(), {"-0", arguments[0], tool});
    emulator.insert(emulator.end(), arguments.begin() + 1, arguments.end());
    return run_process(emulator[0], emulator, options);
  }

 protected:
  // `words` split at spaces (options and the seven numbers), and then `path`.
  static std::vector<std::string> args(const std::string& words, const std::string& path = "") {
    std::vector<std::string> arguments;
    std::istringstream split(words);
    for (std::string word; split >> word;) arguments.push_back(word);
    arguments.push_back(path);
    return arguments;
  }

  // The run_params that `arguments` (the eight after the program name) give.
 public:
  static run_params params_of(const std::vector<std::string>& arguments) {
    std::vector<const char*> texts;
    for (const std::string& argument : arguments) texts.push_back(argument.c_str());
    return parse_run_params(texts.data());
  }

  // Runs `command` with /bin/sh in `directory`; returns its standard output,
  // or "failed: ..." with its standard error.
  static std::string shell(const std::string& directory, const std::string& command) {
    const process_result result =
        run_process("/bin/sh", {"sh", "-c", "cd '" + directory + "' && " + command});
    return result.exit_status == 0 ? result.standard_output : "failed: " + result.standard_error;
  }

  // What the library writes for `arguments` (as for params_of) and `seed`.
  static std::string library_file(const std::vector<std::string>& arguments, uint32_t seed) {
    string_sink sink;
    EXPECT_EQ(write_biclusters(params_of(arguments), seed, sink), 0);
    return sink.text();
  }

 protected:
  // The number of entries in the test's folder.
  int entries() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(directory_), {}));
  }

  // Puts the file `old` at the output path, and notes its inode.
  void write_old_file(const std::string& old = "old\n") {
    write_file(output_, old);
    old_ = old;
    EXPECT_EQ(stat(output_.c_str(), &old_file_), 0);
  }

  // The output file as write_old_file left it, bytes and inode, and nothing
  // beside it.
  void expect_old_file_alone(const std::string& what) const {
    struct stat now = {};
    EXPECT_EQ(stat(output_.c_str(), &now), 0) << what;
    EXPECT_TRUE(read_file(output_) == old_ && now.st_ino == old_file_.st_ino)
        << what << ": the old file was changed";
    EXPECT_EQ(entries(), 1) << what << ": something was left beside the output";
  }

  // Starts two runs on the output at once, with seeds 1 and 2 and `numbers`
  // (`start` is given the run's index and arguments), and calls `meanwhile`.
  // One (or, where `both_may` is set, each in turn) succeeds; a run that
  // fails found the path changed. The file is the whole file of the run that
  // succeeded alone, and nothing is beside it.
  void expect_one_whole_file(
      const std::string& numbers, bool both_may,
      const std::function<process_result(int, const std::vector<std::string>&)>& start,
      const std::function<void()>& meanwhile = [] {}) {
    process_result results[2];
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      runs.emplace_back([&, i] {
        results[i] = start(i, args("--seed=" + std::to_string(i + 1) + " " + numbers, output_));
      });
    }
    meanwhile();
    for (std::thread& run : runs) run.join();
    const std::string written = read_file(output_);
    const std::string files[2] = {library_file(args(numbers), 1), library_file(args(numbers), 2)};
    const int winners = (results[0].exit_status == 0) + (results[1].exit_status == 0);
    EXPECT_TRUE(winners == 1 || (both_may && winners == 2)) << winners << " runs succeeded";
    for (int i = 0; i < 2; ++i) {
      if (results[i].exit_status == 0) {
        EXPECT_TRUE(winners == 2 || written == files[i]) << "not the winner's file";
        continue;
      }
      EXPECT_EQ(results[i].exit_status, 1);
      EXPECT_EQ(results[i].standard_error, k_changed);
    }
    EXPECT_TRUE(written == files[0] || written == files[1])
        << "the file is neither run's whole output (" << written.size() << " bytes)";
    EXPECT_EQ(entries(), 1);
  }

  // What the path `name` (from the test's folder, or whole) is: the owner,
  // group and mode of it and of what it names, its attributes (an ACL among
  // them) and flags; and the folder's entries with their types.
  std::string snapshot(const std::string& name) const {
    std::ostringstream seen;
    const std::string path = name.starts_with("/") ? name : directory_ + "/" + name;
    for (const auto& status : {lstat, stat}) {
      struct stat info = {};
      seen << status(path.c_str(), &info) << ' ' << info.st_uid << ':' << info.st_gid << ' '
           << std::oct << info.st_mode << std::dec << '\n';
    }
    // Each tool's complaint (no such file, flags a file system lacks) is
    // part of what is seen.
    seen << shell(directory_, "getfattr -d -m - -e hex '" + name + "' 2>&1; lsattr -p '" + name +
                                  "' 2>&1; true");
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
      entries.insert(entry.path().string() + ' ' +
                     std::to_string(static_cast<int>(entry.symlink_status().type())));
    }
    for (const std::string& entry : entries) seen << entry << '\n';
    return seen.str();
  }

  // Runs the tool with `arguments` and `options`, and calls `ready` (which
  // notes the path as it is) before it starts or while it is stopped.
  using row_runner =
      std::function<process_result(const std::vector<std::string>& arguments,
                                   const run_options& options, const std::function<void()>& ready)>;

  // Runs `row` with --seed=`seed` and `numbers` on its path (through
  // `runner` where given) and checks all it expects: the status and standard
  // error; the path's bytes, and whether its inode is new; its owner, mode,
  // attributes and flags, and the folder's listing with each entry's type,
  // as they were (a file a row creates is removed first).
  void check_row(const folder_row& row, const std::string& numbers, int seed,
                 const row_runner& runner = {}) {
    SCOPED_TRACE(row.what);
    // The sanitizers' runtime needs descriptors of its own, and the /proc
    // that some wrappers hide; a wrapper starts the tool without the
    // emulator, and qemu-user does not pass on the request for a file's
    // project (FS_IOC_FSGETXATTR). The ordinary build runs these rows.
#if defined(__SANITIZE_ADDRESS__)
    if (!row.limits.empty() || !row.wrapper.empty()) return;
#elif defined(TOOL_UNDER_EMULATOR)
    if (!row.wrapper.empty() || row.setup.find("chproj") != std::string::npos) return;
#endif
    std::filesystem::remove_all(directory_);
    ASSERT_EQ(mkdir(directory_.c_str(), 0755), 0);
    write_file(directory_ + "/f", "old\n");
    tool_ = TOOL_PATH;
    run_options options;
    // As nobody the tool runs from a copy in the folder, as the build folder
    // may be closed to that user.
    if (row.as_nobody) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_NE(nobody, nullptr) << "no user nobody";
      tool_ = directory_ + "/tool";
      std::filesystem::copy_file(TOOL_PATH, tool_);
      options.user_id = static_cast<int>(nobody->pw_uid);
      options.group_id = static_cast<int>(nobody->pw_gid);
    }
    if (const std::string failed = shell(directory_, row.setup.empty() ? "true" : row.setup);
        !failed.empty()) {
      ADD_FAILURE() << failed;
      if (!row.cleanup.empty()) shell(directory_, row.cleanup);
      return;
    }
    const std::string path = row.name.starts_with("/") ? row.name : directory_ + "/" + row.name;
    options.limits = row.limits;
    if (row.standard_output_on_file) options.standard_output_file = path;
    if (row.standard_error_on_file) options.standard_error_file = path;
    if (!row.wrapper.empty()) options.user_id = options.group_id = -1;
    const bool missing = row.expected == refused || row.expected == created;
    std::string before, old_bytes, received;
    struct stat old_file = {};
    std::thread reader;
    const auto ready = [&] {
      before = snapshot(row.name);
      EXPECT_EQ(stat(path.c_str(), &old_file), missing ? -1 : 0);
      // A FIFO's reader gets the run's bytes, or none from a run refused.
      if (S_ISFIFO(old_file.st_mode)) {
        reader = std::thread([&] { received = read_file(path); });
      } else if (!missing) {
        old_bytes = read_file(path);
      }
    };
    const std::vector<std::string> arguments =
        args("--seed=" + std::to_string(seed) + " " + numbers, path);
    std::vector<std::string> command = {"sh", "-c", row.wrapper + " \"$@\"", "sh", tool_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (!runner) ready();
    const process_result result = runner                ? runner(arguments, options, ready)
                                  : row.wrapper.empty() ? run(arguments, options)
                                                        : run_process("/bin/sh", command, options);
    if (reader.joinable()) {
      // A reader still waiting for a writer is let go.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      reader.join();
    }
    tool_ = TOOL_PATH;
    EXPECT_EQ(result.exit_status, row.message.empty() ? 0 : 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, row.message);
    // The run's file, drawn only where a row expects it.
    const std::string new_file =
        row.expected == kept || row.expected == refused ? "" : library_file(args(numbers), seed);
    if (row.expected == refused) {
      // Nothing there, or a link the kernel will not follow.
      EXPECT_NE(access(path.c_str(), F_OK), 0);
    } else if (row.expected == created) {
      EXPECT_TRUE(read_file(path) == new_file) << "not the run's file";
      EXPECT_TRUE(std::filesystem::remove(std::filesystem::canonical(path)));
    } else {
      EXPECT_TRUE((S_ISFIFO(old_file.st_mode) ? received : read_file(path)) ==
                  (row.expected == kept ? old_bytes : new_file))
          << (row.expected == kept ? "not the old bytes" : "not the run's file");
      struct stat new_file_info;
      EXPECT_EQ(stat(path.c_str(), &new_file_info), 0);
      EXPECT_EQ(new_file_info.st_ino != old_file.st_ino, row.expected == replaced)
          << (row.expected == replaced ? "not replaced" : "replaced");
    }
    // Another name of the file, where a row makes one, sees the same bytes.
    if (std::filesystem::exists(directory_ + "/g")) {
      EXPECT_EQ(read_file(directory_ + "/g"), read_file(path));
    }
    EXPECT_EQ(snapshot(row.name), before) << "identity changed or something left beside";
    EXPECT_EQ(row.cleanup.empty() ? "" : shell(directory_, row.cleanup), "");
  }

  std::string directory_;
  std::string output_;
  std::string tool_ = TOOL_PATH;
  std::string old_;
  struct stat old_file_ = {};
};

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_CLI_FIXTURE_H_
