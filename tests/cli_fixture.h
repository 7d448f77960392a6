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
#include <memory>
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
// command `setup` has run there. `cleanup` undoes what outlives the folder
// (mounts, flags).
struct folder_row {
  const char* what;
  std::string setup = "";
  way expected = replaced;
  std::string name = "f";  // the output, from the folder
  std::string cleanup = "";
  std::string message = "";  // standard error; a run with one fails
  bool as_nobody = false;
  std::vector<std::pair<int, rlim_t>> limits = {};
  // A command that runs the tool, its path and arguments following; it drops
  // to the user itself, with what it keeps.
  std::vector<std::string> wrapper = {};
  bool standard_output_on_file = false;
  bool standard_error_on_file = false;
  std::pair<const char*, const char*> setting = {nullptr, nullptr};  // fs.first=second
  std::string stop = "";    // (under strace) the injection that stops the run
  std::string change = "";  // made while the run is stopped
  // Other files after the run and their bytes ("new": the run's, "missing": none).
  std::vector<std::pair<std::string, std::string>> files = {};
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
  // Options that run the tool as the user nobody. The build folder may be
  // closed to that user, so from now on the tool runs from a copy in the
  // test's folder, which is opened to everyone. Requires root.
  run_options as_nobody() {
    run_options options;
    const passwd* nobody = getpwnam("nobody");
    EXPECT_NE(nobody, nullptr) << "no user nobody";
    if (nobody == nullptr) return options;
    EXPECT_EQ(chmod(directory_.c_str(), 0755), 0);
    tool_ = directory_ + "/tool";
    std::filesystem::copy_file(TOOL_PATH, tool_);
    options.user_id = static_cast<int>(nobody->pw_uid);
    options.group_id = static_cast<int>(nobody->pw_gid);
    return options;
  }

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
  bool output_exists() const { return std::filesystem::exists(output_); }

  // The number of entries in the test's folder.
  int entries() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(directory_), {}));
  }

  // The output file as it was before the run, and nothing beside it.
  void expect_old_file_alone(const std::string& what, const std::string& old = "old\n") const {
    EXPECT_TRUE(read_file(output_) == old) << what << ": the old file was changed";
    EXPECT_EQ(entries(), 1) << what << ": something was left beside the output";
  }

  // Of two runs on the output at once, with seeds 1 and 2 and `numbers`, one
  // (or, where `both_may` is set, each in turn) succeeds; a run that fails
  // found the path changed. The file is the whole file of the run that
  // succeeded alone, and nothing is beside it.
  void expect_one_whole_file(const process_result (&results)[2], const std::string& numbers,
                             bool both_may) const {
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

  // Runs the tool with `arguments` and `options`: calls `ready` (which makes
  // the row's change and notes the path as it is) and then starts the run,
  // or calls it while the run is stopped.
  using row_runner =
      std::function<process_result(const folder_row& row, const std::vector<std::string>& arguments,
                                   const run_options& options, const std::function<void()>& ready)>;

  // Runs `row` with --seed=`seed` and `numbers` on its path (through
  // `runner` where given) and checks all it expects: the status and standard
  // error, the path's bytes, owner, mode, attributes and flags, whether its
  // inode is new, the other files, and the folder's listing (nothing left
  // beside).
  void check_row(const folder_row& row, const std::string& numbers, int seed,
                 const row_runner& runner = {}) {
    SCOPED_TRACE(row.what);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own.
    if (!row.limits.empty()) return;
#endif
#if defined(TOOL_UNDER_EMULATOR) || defined(__SANITIZE_ADDRESS__)
    // A wrapper starts the tool without the emulator, and the sanitizers'
    // runtime needs the /proc that some wrappers hide; the ordinary build
    // runs these rows.
    if (!row.wrapper.empty()) return;
#endif
#if defined(TOOL_UNDER_EMULATOR)
    // qemu-user does not pass on the request for a file's project
    // (FS_IOC_FSGETXATTR), so an emulated tool cannot see projects.
    if (row.setup.find("chproj") != std::string::npos) return;
#endif
    std::filesystem::remove_all(directory_);
    ASSERT_EQ(mkdir(directory_.c_str(), 0755), 0);
    write_file(directory_ + "/f", "old\n");
    tool_ = TOOL_PATH;
    run_options options = row.as_nobody ? as_nobody() : run_options{};
    const std::string set_up = shell(directory_, row.setup.empty() ? "true" : row.setup);
    if (!set_up.empty()) {
      ADD_FAILURE() << set_up;
      if (!row.cleanup.empty()) shell(directory_, row.cleanup);
      return;
    }
    const std::unique_ptr<kernel_setting> setting =
        row.setting.first == nullptr
            ? nullptr
            : std::make_unique<kernel_setting>(row.setting.first, row.setting.second);
    const std::string path = directory_ + "/" + row.name;
    // The path's owner, mode, attributes (an ACL among them) and flags, and
    // the folder's listing.
    const std::string name = "'" + row.name + "'";
    const std::string snapshot = "stat -c '%u:%g %a' " + name + "; getfattr -d -m - -e hex " +
                                 name + "; lsattr -p " + name +
                                 " | awk '{ print $1, $2 }'; find . | sort";
    options.limits = row.limits;
    if (row.standard_output_on_file) options.standard_output_file = path;
    if (row.standard_error_on_file) options.standard_error_file = path;
    if (!row.wrapper.empty()) options.user_id = options.group_id = -1;
    const bool missing = row.expected == refused || row.expected == created;
    std::string before, old_bytes, received;
    struct stat old_file = {};
    bool fifo = false;
    std::thread reader;
    const auto ready = [&] {
      EXPECT_EQ(row.change.empty() ? "" : shell(directory_, row.change), "");
      before = shell(directory_, snapshot);
      EXPECT_EQ(stat(path.c_str(), &old_file), missing ? -1 : 0);
      // A FIFO's reader gets the run's bytes, or none from a run refused.
      fifo = S_ISFIFO(old_file.st_mode);
      if (fifo) reader = std::thread([&] { received = read_file(path); });
      if (!missing && !fifo) old_bytes = read_file(path);
    };
    const std::vector<std::string> arguments =
        args("--seed=" + std::to_string(seed) + " " + numbers, path);
    process_result result;
    if (!runner) ready();
    if (runner) {
      result = runner(row, arguments, options, ready);
    } else if (row.wrapper.empty()) {
      result = run(arguments, options);
    } else {
      std::vector<std::string> command = row.wrapper;
      command.push_back(tool_);
      command.insert(command.end(), arguments.begin(), arguments.end());
      result = run_process(command[0], command, options);
    }
    if (fifo) {
      // A reader still waiting for a writer is let go.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      reader.join();
    }
    tool_ = TOOL_PATH;
    EXPECT_EQ(result.exit_status, row.message.empty() ? 0 : 1);
    EXPECT_EQ(result.standard_error, row.message);
    const std::string new_file = library_file(args(numbers), static_cast<uint32_t>(seed));
    if (row.expected == refused) {
      // Nothing there, or a link the kernel will not follow.
      std::error_code unreachable;
      EXPECT_FALSE(std::filesystem::exists(path, unreachable));
    } else if (row.expected == created) {
      EXPECT_TRUE(read_file(path) == new_file) << "not the run's file";
      EXPECT_EQ(unlink(path.c_str()), 0);
    } else {
      EXPECT_TRUE((fifo ? received : read_file(path)) ==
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
    for (const auto& [name, bytes] : row.files) {
      const std::string file = directory_ + "/" + name;
      if (bytes == "missing") {
        EXPECT_FALSE(std::filesystem::exists(file)) << name;
      } else {
        EXPECT_TRUE(read_file(file) == (bytes == "new" ? new_file : bytes)) << name;
      }
    }
    EXPECT_EQ(shell(directory_, snapshot), before) << "identity changed or something left beside";
    EXPECT_EQ(row.cleanup.empty() ? "" : shell(directory_, row.cleanup), "");
  }

  std::string directory_;
  std::string output_;
  std::string tool_ = TOOL_PATH;
};

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_CLI_FIXTURE_H_
