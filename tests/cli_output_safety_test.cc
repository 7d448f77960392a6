// Nothing lost: whatever fails, the output path holds its old contents or the
// whole new file, and no failure goes unreported.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace init_bicluster {
namespace {

// An address-space limit cannot be combined with AddressSanitizer's shadow,
// nor with an emulator's reserve.
#if !defined(__SANITIZE_ADDRESS__) && !defined(TOOL_UNDER_EMULATOR)
TEST_F(CommandLine, ShortagesAndLimitsLeaveTheOldFile) {
  const std::pair<int, rlim_t> address_space = {RLIMIT_AS, rlim_t{30} << 20};
  const std::pair<int, rlim_t> small_files = {RLIMIT_FSIZE, 4096};
  const struct {
    std::string words;
    std::pair<int, rlim_t> limit;
    bool close_standard_error;
    std::string message;
  } cases[] = {
      {"10 6000000 2 1 5 -1 -1", address_space, false,
       "Could not allocate memory for 6000000 columns\n"},
      {"10 6000000 2 1 5 -1 -1", address_space, true, ""},
      {"2000000000 1 2 1 5 -1 -1", address_space, false,
       "Could not allocate memory for 2000000000 rows\n"},
      {"--seed=1 1000 1000 20 1 5 -1 -1", small_files, false,
       "Could not write output file: File too large\n"},
      {"--seed=1 1000 1000 20 1 5 -1 -1", small_files, true, ""},
  };
  for (const auto& c : cases) {
    write_file(output_, "precious\n");
    run_options options;
    options.limits = {c.limit};
    options.close_standard_error = c.close_standard_error;
    const process_result result = run(args(c.words, output_), options);
    const std::string what = c.words + (c.close_standard_error ? " without stderr" : "");
    EXPECT_EQ(result.exit_status, 1) << what;
    EXPECT_EQ(result.standard_output, "") << what;
    EXPECT_EQ(result.standard_error, c.message) << what;
    expect_old_file_alone(what, "precious\n");
  }
}
#endif

TEST_F(CommandLine, AKilledRunLeavesTheOldFileAndNothingBesideIt) {
  write_file(output_, "precious\n");
  run_options options;
  options.kill_after_milliseconds = 300;
  // Twenty covers of five million rows: several seconds of work.
  const process_result result = run(args("5000000 1 20 5000000 5000000 -1 -1", output_), options);
  EXPECT_EQ(result.exit_status, -1);
  expect_old_file_alone("killed", "precious\n");
}

// The run that finishes second finds another file than the one it checked
// and leaves it, unless the first had finished before it began.
TEST_F(CommandLine, OfTwoRunsAtOnceOneWholeFileRemains) {
  const std::string numbers = "1000000 3 6 900000 1000000 -1 -1";
  process_result results[2];
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&, i] {
      results[i] = run(args("--seed=" + std::to_string(i + 1) + " " + numbers, output_));
    });
  }
  for (std::thread& run : runs) run.join();
  expect_one_whole_file(results, numbers, true);
}

TEST_F(CommandLine, EveryKindOfPathIsWrittenAsItShouldBe) {
  const std::string expected = library_file(args("10 5 3 2 4 -1 -1"), 7);
  const auto run_on = [&](const std::string& path) {
    return run(args("--seed=7 10 5 3 2 4 -1 -1", path));
  };

  // A symbolic link: the file it names is replaced, with its mode, set-id
  // and sticky bits included, and the link stays.
  const std::string target = directory_ + "/target.txt";
  write_file(target, "old\n");
  ASSERT_EQ(chmod(target.c_str(), 07640), 0);
  ASSERT_EQ(symlink("target.txt", output_.c_str()), 0);
  EXPECT_EQ(run_on(output_).exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(output_));
  EXPECT_EQ(read_file(target), expected);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 07640u);

  // A dangling link: the file it names is made; at the end of a chain of
  // relative links, each relative to its own folder.
  ASSERT_EQ(symlink("made.txt", (directory_ + "/dangling").c_str()), 0);
  EXPECT_EQ(run_on(directory_ + "/dangling").exit_status, 0);
  EXPECT_EQ(read_file(directory_ + "/made.txt"), expected);
  EXPECT_TRUE(std::filesystem::is_symlink(directory_ + "/dangling"));
  ASSERT_EQ(mkdir((directory_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/b", (directory_ + "/a").c_str()), 0);
  ASSERT_EQ(symlink("c", (directory_ + "/sub/b").c_str()), 0);
  EXPECT_EQ(run_on(directory_ + "/a").exit_status, 0);
  EXPECT_EQ(read_file(directory_ + "/sub/c"), expected);
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/c"));

  // A file of several names is written in place: every name sees the new
  // bytes.
  const std::string linked = directory_ + "/linked.txt";
  write_file(linked, "old\n");
  ASSERT_EQ(link(linked.c_str(), (directory_ + "/other-name.txt").c_str()), 0);
  EXPECT_EQ(run_on(linked).exit_status, 0);
  EXPECT_EQ(read_file(linked), expected);
  EXPECT_EQ(read_file(directory_ + "/other-name.txt"), expected);
  EXPECT_EQ(entries(), 8);

  // A FIFO is written in place, to its reader.
  const std::string fifo = directory_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  EXPECT_EQ(run_on(fifo).exit_status, 0);
  reader.join();
  EXPECT_EQ(received, expected);

  // Devices are written in place; a folder is refused.
  EXPECT_EQ(run_on("/dev/null").exit_status, 0);
  const process_result folder = run_on(directory_);
  EXPECT_EQ(folder.exit_status, 1);
  EXPECT_EQ(folder.standard_error, "Could not open output file\n");
  EXPECT_EQ(entries(), 9);

  // Another user's file, which root replaces, keeps its owner, group and
  // mode.
  if (geteuid() == 0) {
    const std::string theirs = directory_ + "/theirs.txt";
    write_file(theirs, "old\n");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    EXPECT_EQ(run_on(theirs).exit_status, 0);
    EXPECT_EQ(read_file(theirs), expected);
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

TEST_F(CommandLine, AFileInAFolderClosedToNewFilesIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  // Root's folder, which nobody may enter but not add to, and a file in it
  // that anyone may write.
  run_options options = as_nobody();
  write_file(output_, "old\n");
  ASSERT_EQ(chmod(output_.c_str(), 0666), 0);
  const process_result result = run(args("--seed=3 10 5 3 2 4 -1 -1", output_), options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string written = library_file(args("10 5 3 2 4 -1 -1"), 3);
  EXPECT_EQ(read_file(output_), written);
#if !defined(__SANITIZE_ADDRESS__) && !defined(TOOL_UNDER_EMULATOR)
  // Written in place, the file would be emptied by opening it before all
  // the memory is had.
  options.limits = {{RLIMIT_AS, rlim_t{30} << 20}};
  EXPECT_EQ(run(args("10 6000000 2 1 5 -1 -1", output_), options).exit_status, 1);
  EXPECT_EQ(read_file(output_), written);
#endif
}

// Files that carry more than permission bits keep all of it: an ACL, user
// attributes, inode flags and projects, set-id bits, capabilities, another
// user's owner and group. Each row says which way the file goes: replaced by
// a new file, or written in place where the new file cannot carry that (or
// the folder cannot take it, or a check cannot be made); where the new file
// cannot be made or labelled for want of a resource, the run fails and the
// old file stays.
TEST_F(CommandLine, TheWrittenFileIsTheSameFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount and to act as another user";
  // Folders below the test's folder that make the path of f as long as a
  // path may be (PATH_MAX less its NUL).
  const std::string deep = [&] {
    std::string folders;
    const std::size_t length = PATH_MAX - 1 - directory_.size() - 2;
    while (folders.size() < length) {
      folders += std::string(std::min<std::size_t>(200, length - folders.size() - 1), 'd') + "/";
    }
    return folders;
  }();
  const std::string no_proc = "mount -t tmpfs none /proc && exec \"$0\" \"$@\"";
  const std::pair<int, rlim_t> small_files = {RLIMIT_FSIZE, 50};
  const std::string no_space = "Could not write output file: No space left on device\n";
  const std::string no_descriptors = "Could not write output file: Too many open files\n";
  const std::string bind = "touch g && mount --bind f g";
  const std::string btrfs =
      "truncate -s 120M img && mkfs.btrfs -q img >/dev/null && mkdir m && "
      "mount -o loop img m && ";
  const std::string xfs =
      "truncate -s 320M img && mkfs.xfs -q img && mkdir m && "
      "mount -o loop img m && mv f m/f && ";
  // exFAT through FUSE (exfat-fuse, which wants a block device), a file
  // system with neither hard links nor an exclusive rename.
  const std::string exfat =
      "truncate -s 8M img && mkfs.exfat img >/dev/null && losetup -f --show img >loop && "
      "mkdir m && mount.exfat-fuse \"$(cat loop)\" m >/dev/null 2>&1";
  const std::string no_exfat = "umount m && losetup -d \"$(cat loop)\"";
  const folder_row rows[] = {
      {"ACL", "chmod 640 f && setfacl -m u:2003:rw f"},
      {.what = "ACL of a user's own file",
       .setup = "chown 65534:65534 . f && setfacl -m u:2003:r f",
       .as_nobody = true},
      {"user attribute", "setfattr -n user.origin -v lab f"},
      {"inode flags", "chattr +S +d +A f"},
      {.what = "set-id bits of a user's own file",
       .setup = "chown 65534:65534 . f && chmod 6755 f",
       .as_nobody = true},
      {"file capability", "setcap cap_net_raw+ep f"},
      {"root's file of another group", "chown 0:65534 f && chmod 2640 f"},
      {.what = "another user's file",
       .setup = "chown 0:65534 f && chmod 660 f && chown 65534 .",
       .expected = in_place,
       .as_nobody = true},
      {"folder with a default ACL", "setfacl -d -m u:2003:rw ."},
      {"sticky folder, root runs", "chmod 1777 . && chown 2003 . f"},
      {"sticky folder, another's file",
       "mkdir -m 1777 s && chown 2003 f && chmod 666 f && mv f s/f", in_place, "s/f", "", "", true},
      {"sticky folder, the runner's file", "mkdir -m 1777 s && chown 65534:65534 f && mv f s/f",
       replaced, "s/f", "", "", true},
      {"append-only folder", "chattr +a .", in_place, "f", "chattr -a ."},
      {"unreadable append-only folder", "mkdir -m 333 u && chmod 666 f && mv f u/f && chattr +a u",
       in_place, "u/f", "chattr -a u", "", true},
      {"bind mount", bind, in_place, "g", "umount g"},
      {"bind mount's source", bind, in_place, "f", "umount g"},
      {"bind mount at a path with escapes", "touch 'g \\h' && mount --bind f 'g \\h'", in_place,
       "f", "umount 'g \\h'"},
      {.what = "bind mount's source, without /proc",
       .setup = bind,
       .expected = in_place,
       .cleanup = "umount g",
       .wrapper = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", no_proc}},
      {.what = "bind mount's source, with three descriptors free",
       .setup = bind,
       .expected = in_place,
       .cleanup = "umount g",
       .limits = {{RLIMIT_NOFILE, 6}}},
      {"bind mount on btrfs", btrfs + "mv f m/f && touch m/g && mount --bind m/f m/g", in_place,
       "m/f", "umount m/g && umount m"},
      {"flags on btrfs, which extended flags do not show",
       btrfs + "touch m/f && chattr +C m/f && cat f > m/f && rm f", replaced, "m/f", "umount m"},
      {"project and flags on XFS", xfs + "xfs_io -c 'chproj 42' -c 'chattr +Sd' m/f", replaced,
       "m/f", "umount m"},
      {"longest path", "mkdir -p " + deep + " && mv f " + deep + "f", replaced, deep + "f"},
      {"XFS folder that imposes another project",
       xfs + "xfs_io -c 'chproj 20' m/f && xfs_io -c 'chproj 10' -c 'chattr +P' m", in_place, "m/f",
       "umount m"},
      // With too few descriptors for its checks a run fails, before a write
      // that a size limit makes fail could cut the old file.
      {.what = "one descriptor free",
       .expected = kept,
       .message = no_descriptors,
       .limits = {{RLIMIT_NOFILE, 4}, small_files}},
      {.what = "two descriptors free",
       .expected = kept,
       .message = no_descriptors,
       .limits = {{RLIMIT_NOFILE, 5}, small_files}},
      {.what = "standard output on the file",
       .expected = in_place,
       .standard_output_on_file = true},
      {.what = "standard error on the file", .expected = in_place, .standard_error_on_file = true},
      {.what = "sticky folder, another's file, a runner with CAP_CHOWN and CAP_FOWNER",
       .setup = "mkdir -m 1777 s && chown 2003:2003 f && chmod 666 f && mv f s/f",
       .name = "s/f",
       .as_nobody = true,
       .wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   "--inh-caps=+chown,+fowner", "--ambient-caps=+chown,+fowner"}},
      {"no inode free", "mkdir t && mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs t && mv f t/f",
       kept, "t/f", "umount t", no_space},
      {"no room for an attribute",
       "mkdir t && mount -t tmpfs -o size=1m,nr_inodes=4 tmpfs t && mv f t/f && "
       "setfattr -n user.note -v 0x$(head -c 600 /dev/zero | od -An -tx1 -v | tr -d ' \\n') t/f",
       kept, "t/f", "umount t", no_space},
      {"new path, no inode free", "mkdir t && mount -t tmpfs -o size=1m,nr_inodes=1 tmpfs t",
       refused, "t/n", "umount t", "Could not open output file\n"},
      {"new path on exFAT through FUSE", exfat, created, "m/n", no_exfat},
      {"exFAT through FUSE, a killed run's claim of the name",
       exfat + " && printf 'unfinished\\n' >m/f", replaced, "m/f", no_exfat},
  };
  // Rows of sticky folders as the kernel has them by default; the
  // protections have a table of their own.
  const kernel_setting regular("protected_regular", "0");
  const kernel_setting fifos("protected_fifos", "0");
  for (const folder_row& row : rows) check_row(row, "10 5 3 2 4 -1 -1", 7);
}

// The kernel refuses an open with O_CREAT of an existing file in a sticky
// folder that others may write, when the file is neither the runner's nor
// the folder owner's (fs.protected_regular, fs.protected_fifos). The tool
// opens an existing file without O_CREAT, and refuses it the same way, root
// included; a refused FIFO's reader gets nothing.
TEST_F(CommandLine, TheKernelsProtectionsHoldForEveryRunner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to set the kernel's settings";
  const std::string user = "chmod 1777 . && chown 2003 f";
  const std::string fifo = "rm f && mkfifo -m 666 f && " + user;
  // Refused, a file is kept as it was.
  const std::string refusal = "Could not open output file\n";
  const folder_row rows[] = {
      {.what = "a user's file, world-writable",
       .setup = user,
       .expected = kept,
       .message = refusal,
       .setting = {"protected_regular", "1"}},
      {.what = "a user's file, unprotected", .setup = user, .setting = {"protected_regular", "0"}},
      {.what = "a user's file, group-writable",
       .setup = "chmod 1770 . && chown 2003 f",
       .expected = kept,
       .message = refusal,
       .setting = {"protected_regular", "2"}},
      {.what = "a user's file, group-writable, level 1",
       .setup = "chmod 1770 . && chown 2003 f",
       .setting = {"protected_regular", "1"}},
      {.what = "the folder owner's file",
       .setup = "chmod 1777 . && chown 2003 . f",
       .setting = {"protected_regular", "2"}},
      {.what = "a user's file, another runs",
       .setup = user + " && chmod 666 f",
       .expected = kept,
       .message = refusal,
       .as_nobody = true,
       .setting = {"protected_regular", "1"}},
      {.what = "a user's FIFO",
       .setup = fifo,
       .expected = kept,
       .message = refusal,
       .setting = {"protected_fifos", "1"}},
      {.what = "a user's FIFO, unprotected",
       .setup = fifo,
       .expected = in_place,
       .setting = {"protected_fifos", "0"}},
  };
  for (const folder_row& row : rows) check_row(row, "10 5 3 2 4 -1 -1", 7);
}

}  // namespace
}  // namespace init_bicluster
