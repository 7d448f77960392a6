// Nothing lost: whatever fails, the output path holds its old contents or the
// whole new file, and no failure goes unreported.
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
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
  const std::pair<int, rlim_t> memory = {RLIMIT_AS, rlim_t{30} << 20};
  const std::pair<int, rlim_t> small_files = {RLIMIT_FSIZE, 4096};
  // A row without a message runs with standard error closed.
  const struct {
    std::string words;
    std::pair<int, rlim_t> limit;
    std::string message;
  } cases[] = {
      {"10 6000000 2 1 5 -1 -1", memory, "Could not allocate memory for 6000000 columns\n"},
      {"10 6000000 2 1 5 -1 -1", memory, ""},
      {"2000000000 1 2 1 5 -1 -1", memory, "Could not allocate memory for 2000000000 rows\n"},
      {"--seed=1 1000 1000 20 1 5 -1 -1", small_files,
       "Could not write output file: File too large\n"},
      {"--seed=1 1000 1000 20 1 5 -1 -1", small_files, ""},
  };
  for (const auto& c : cases) {
    write_old_file("precious\n");
    run_options options;
    options.limits = {c.limit};
    options.close_standard_error = c.message.empty();
    const process_result result = run(args(c.words, output_), options);
    const std::string what = c.words + (c.message.empty() ? " without stderr" : "");
    EXPECT_EQ(result.exit_status, 1) << what;
    EXPECT_EQ(result.standard_output, "") << what;
    EXPECT_EQ(result.standard_error, c.message) << what;
    expect_old_file_alone(what);
  }
}
#endif

// The Linux layer's new file has no name until the end: a killed run leaves
// nothing beside the old file.
TEST_F(CommandLine, AKilledRunLeavesTheOldFileAndNothingBesideIt) {
  write_old_file("precious\n");
  run_options options;
  options.kill_after_milliseconds = 300;
  // Twenty covers of five million rows: several seconds of work.
  EXPECT_EQ(run(args("5000000 1 20 5000000 5000000 -1 -1", output_), options).exit_status, -1);
  expect_old_file_alone("killed");
}

// The run that finishes second finds another file than the one it checked
// and leaves it, unless the first had finished before it began.
TEST_F(CommandLine, OfTwoRunsAtOnceOneWholeFileRemains) {
  expect_one_whole_file(
      "1000000 3 6 900000 1000000 -1 -1", true,
      [&](int, const std::vector<std::string>& arguments) { return run(arguments); });
}

// A symbolic link: the file it names is replaced, with its mode, set-id and
// sticky bits included, and the link stays; a dangling link: the file it
// names is made, at the end of a chain of relative links each relative to
// its own folder. A file of several names, a FIFO and a device are written
// in place; a folder and a read-only file are refused. Another user's file,
// which root replaces, keeps its owner, group and mode.
TEST_F(CommandLine, EveryKindOfPathIsWrittenAsItShouldBe) {
  const folder_row rows[] = {
      {"symbolic link", "chmod 7640 f && ln -s f out.txt", replaced, "out.txt"},
      {"dangling link", "ln -s made.txt dangling", created, "dangling"},
      {"chain of relative links", "mkdir sub && ln -s sub/b a && ln -s c sub/b", created, "a"},
      {"file of several names", "ln f g", in_place},
      {"FIFO", "rm f && mkfifo -m 600 f", in_place},
      // Its bytes read as before.
      {"device", "", kept, "/dev/null"},
      {"folder", "", kept, ".", "", "Could not open output file\n"},
      // Root writes anyway: an ordinary user runs.
      {"read-only file", "chmod 444 f", kept, "f", "", "Could not open output file\n",
       geteuid() == 0},
  };
  for (const folder_row& row : rows) check_row(row, "10 5 3 2 4 -1 -1", 7);
  if (geteuid() == 0) {
    check_row({"another user's file", "chown 65534:65534 f && chmod 640 f"}, "10 5 3 2 4 -1 -1", 7);
  }
}

// Root's folder, which nobody may enter but not add to, and a file in it
// that anyone may write. Written in place, the file would be emptied by
// opening it before all the memory is had.
TEST_F(CommandLine, AFileInAFolderClosedToNewFilesIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  check_row({"anyone may write", "chmod 666 f", in_place, "f", "", "", true}, "10 5 3 2 4 -1 -1",
            3);
#if !defined(__SANITIZE_ADDRESS__) && !defined(TOOL_UNDER_EMULATOR)
  const std::vector<std::pair<int, rlim_t>> memory = {{RLIMIT_AS, rlim_t{30} << 20}};
  check_row({"short of memory", "chmod 666 f", kept, "f", "",
             "Could not allocate memory for 6000000 columns\n", true, "", memory},
            "10 6000000 2 1 5 -1 -1", 3);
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
  std::string deep;
  for (const std::size_t length = PATH_MAX - 1 - directory_.size() - 2; deep.size() < length;) {
    deep += std::string(std::min<std::size_t>(200, length - deep.size() - 1), 'd') + "/";
  }
  // Runners of the tool, its path and arguments following: without /proc, and
  // as nobody with CAP_CHOWN and CAP_FOWNER.
  const std::string no_proc =
      "exec /usr/bin/unshare -m /bin/sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"'";
  const std::string chown_and_fowner =
      "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
      "--inh-caps=+chown,+fowner --ambient-caps=+chown,+fowner";
  // Descriptors free (besides the three standard streams) for the tool,
  // which with one or two also writes no more than 50 bytes.
  const std::pair<int, rlim_t> small_files = {RLIMIT_FSIZE, 50};
  const std::vector<std::pair<int, rlim_t>> one_free = {{RLIMIT_NOFILE, 4}, small_files};
  const std::vector<std::pair<int, rlim_t>> two_free = {{RLIMIT_NOFILE, 5}, small_files};
  const std::vector<std::pair<int, rlim_t>> three_free = {{RLIMIT_NOFILE, 6}};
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
      {"ACL of a user's own file", "chown 65534:65534 . f && setfacl -m u:2003:r f", replaced, "f",
       "", "", true},
      {"user attribute", "setfattr -n user.origin -v lab f"},
      {"inode flags", "chattr +S +d +A f"},
      {"set-id bits of a user's own file", "chown 65534:65534 . f && chmod 6755 f", replaced, "f",
       "", "", true},
      {"file capability", "setcap cap_net_raw+ep f"},
      {"root's file of another group", "chown 0:65534 f && chmod 2640 f"},
      {"another user's file", "chown 0:65534 f && chmod 660 f && chown 65534 .", in_place, "f", "",
       "", true},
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
      {"bind mount's source, without /proc", bind, in_place, "f", "umount g", "", false, no_proc},
      {"bind mount's source, with three descriptors free", bind, in_place, "f", "umount g", "",
       false, "", three_free},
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
      {"one descriptor free", "", kept, "f", "", no_descriptors, false, "", one_free},
      {"two descriptors free", "", kept, "f", "", no_descriptors, false, "", two_free},
      {"standard output on the file", "", in_place, "f", "", "", false, "", {}, true},
      {"standard error on the file", "", in_place, "f", "", "", false, "", {}, false, true},
      {"sticky folder, another's file, a runner with CAP_CHOWN and CAP_FOWNER",
       "mkdir -m 1777 s && chown 2003:2003 f && chmod 666 f && mv f s/f", replaced, "s/f", "", "",
       true, chown_and_fowner},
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
  // The settings are put back after the test; each row sets the one it
  // needs (fs.protected_regular or fs.protected_fifos) after its setup.
  const kernel_setting regular("protected_regular", "0");
  const kernel_setting fifos("protected_fifos", "0");
  const auto level = [](const char* setting, const char* value) {
    return std::string(" && echo ") + value + " >/proc/sys/fs/protected_" + setting;
  };
  const std::string user = "chmod 1777 . && chown 2003 f";
  const std::string group = "chmod 1770 . && chown 2003 f";
  const std::string fifo = "rm f && mkfifo -m 666 f && " + user;
  // Refused, a file is kept as it was.
  const std::string refusal = "Could not open output file\n";
  const folder_row rows[] = {
      {"a user's file, world-writable", user + level("regular", "1"), kept, "f", "", refusal},
      {"a user's file, unprotected", user + level("regular", "0")},
      {"a user's file, group-writable", group + level("regular", "2"), kept, "f", "", refusal},
      {"a user's file, group-writable, level 1", group + level("regular", "1")},
      {"the folder owner's file", "chmod 1777 . && chown 2003 . f" + level("regular", "2")},
      {"a user's file, another runs", user + " && chmod 666 f" + level("regular", "1"), kept, "f",
       "", refusal, true},
      {"a user's FIFO", fifo + level("fifos", "1"), kept, "f", "", refusal},
      {"a user's FIFO, unprotected", fifo + level("fifos", "0"), in_place},
  };
  for (const folder_row& row : rows) check_row(row, "10 5 3 2 4 -1 -1", 7);
}

}  // namespace
}  // namespace init_bicluster
