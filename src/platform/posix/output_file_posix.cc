// The output file on a POSIX system other than Linux (macOS, the BSDs). A
// regular file is replaced: the new file is written under a hidden name
// beside it, synchronised, given the old file's owner, group and mode as
// they are then, and renamed over it, once its name is found to still name
// the file that was opened (by device and inode). A new path is given its
// file only where nothing has the name. Where a new file cannot stand in for
// the old one (not a regular file, several links, a standard stream's file,
// another user's file in a sticky folder, an owner or mode the runner may
// not give, extended attributes or an ACL where the system tells of them),
// the path is written in place, under a lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__APPLE__)
// Apple's own calls for extended attributes and access control lists.
#include <sys/acl.h>
#include <sys/xattr.h>
#elif defined(__FreeBSD__) || defined(__NetBSD__)
// The BSDs' own call for extended attributes.
#include <sys/extattr.h>
#endif

#include "hidden_file.h"
#include "output_sink.h"
#include "platform.h"
#include "platform/new_file_limits.h"

namespace init_bicluster {

namespace {

// The hidden file to remove when a signal ends the process, and whether
// there is one.
char hidden_path[PATH_MAX + 1];
volatile sig_atomic_t has_hidden_path = 0;

void on_ending_signal(int number) {
  if (has_hidden_path) unlink(hidden_path);
  // Blocked while this runs; ends the process as it would have once this
  // returns.
  signal(number, SIG_DFL);
  raise(number);
}

// The folder part of `path`: "." when it has none.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of `path`, after its last '/'.
std::string last_part(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A hidden name beside `path`: a dot, its last part (shortened), a dot and
// twelve letters and digits, unique with high probability; O_EXCL catches
// the rest.
std::string hidden_name_for(const std::string& path) {
  static constexpr char k_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t calls = 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
  uint64_t mix = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(seconds.count()) * 1000000007u ^
                 static_cast<uint64_t>(nanoseconds.count()) ^ (++calls << 40);
  std::string name = folder_of(path) + "/." + last_part(path).substr(0, k_kept_name) + ".";
  for (int i = 0; i < k_random_characters; ++i) {
    mix ^= mix >> 31;
    mix *= 0xBF58476D1CE4E5B9u;
    mix ^= mix >> 29;
    name += k_letters[mix % (sizeof k_letters - 1)];
  }
  return name;
}

// open(2), repeated while a signal interrupts it unless `should_stop` says
// otherwise (ECANCELED), never inherited. Returns the descriptor, or -1
// with errno set.
int open_path(const std::string& path, int flags, mode_t mode, const stop_check& should_stop) {
  for (;;) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
    if (should_stop && should_stop()) {
      errno = ECANCELED;
      return -1;
    }
  }
}

// Writes all of `bytes`, resuming after short writes and interruptions
// unless `should_stop` says otherwise. Returns 0 or the errno value.
int write_fully(int descriptor, std::string_view bytes, const stop_check& should_stop) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno != EINTR) return errno;
      if (should_stop && should_stop()) return ECANCELED;
      continue;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Sends the file's bytes to disc. A file system that cannot sync says so,
// and that is not a failure.
int sync_to_disc(int descriptor) {
#if defined(F_FULLFSYNC)
  // Apple's fsync leaves the bytes in the drive's cache; this flushes them.
  if (fcntl(descriptor, F_FULLFSYNC) == 0) return 0;
#endif
  if (fsync(descriptor) == 0) return 0;
  return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

// Takes an exclusive lock (fcntl) on the whole file open for writing at
// `descriptor`: at once, or, when `wait`, waiting up to ten seconds while
// another holds it. Returns 0, also where the file system has no locks;
// k_lock_held; or the errno value.
int lock_whole_file(int descriptor, bool wait) {
  const auto deadline = std::chrono::steady_clock::now() + k_lock_wait;
  std::chrono::milliseconds pause{1};
  for (;;) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(descriptor, F_SETLK, &whole) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    if (errno != EAGAIN && errno != EACCES) return errno;
    if (!wait || std::chrono::steady_clock::now() >= deadline) return k_lock_held;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, k_longest_pause);
  }
}

// Whether `error` says that the runner may not give a file that owner or
// mode, or the file system cannot hold them: a reason to write in place.
bool is_refusal(int error) {
  return error == EPERM || error == EACCES || error == EINVAL || error == ENOTSUP ||
         error == EOPNOTSUPP || error == EROFS;
}

// Gives the file open at `descriptor` the owner, group and mode of `old`,
// and reads them back. Returns 0, the errno value, or ENOTSUP when they
// read back otherwise.
int give_identity(int descriptor, const struct stat& old) {
  struct stat given;
  if (fstat(descriptor, &given) != 0) return errno;
  if ((given.st_uid != old.st_uid || given.st_gid != old.st_gid) &&
      fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    return errno;
  }
  // The set-id bits after the owner, whose change clears them. A file
  // system that gives every file one mode (FAT through FUSE) answers ENOSYS,
  // which is no refusal where the file has the old mode already.
  if (fchmod(descriptor, old.st_mode & 07777) != 0) {
    const int error = errno;
    if (error != ENOSYS || fstat(descriptor, &given) != 0 ||
        (given.st_mode & 07777) != (old.st_mode & 07777)) {
      return error;
    }
  }
  if (fstat(descriptor, &given) != 0) return errno;
  const bool same = given.st_uid == old.st_uid && given.st_gid == old.st_gid &&
                    (given.st_mode & 07777) == (old.st_mode & 07777);
  return same ? 0 : ENOTSUP;
}

// Whether the name `path` still names the file `opened`: 0, k_path_changed,
// or the errno value.
int still_names(const std::string& path, const struct stat& opened, struct stat* named) {
  if (lstat(path.c_str(), named) != 0) return errno == ENOENT ? k_path_changed : errno;
  return is_same_file(*named, opened) ? 0 : k_path_changed;
}

// Holds off every signal while it lives.
class signals_held {
 public:
  signals_held() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_mask_);
  }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }

 private:
  sigset_t old_mask_;
};

class posix_output_file final : public output_file {
 public:
  // How the path is written.
  enum class way { in_place, replace, fail };

  posix_output_file(way how, int failure, stop_check should_stop)
      : how_(how), failure_(failure), should_stop_(std::move(should_stop)) {}
  posix_output_file(const posix_output_file&) = delete;
  posix_output_file& operator=(const posix_output_file&) = delete;
  ~posix_output_file() override { release(); }

  // What the run writes to; the file at the path (-1 for a new path); the
  // path the file is named by (empty when it need not be checked); the
  // hidden file's path; the old file's status.
  int descriptor = -1;
  int old_file = -1;
  std::string target;
  std::string hidden;
  struct stat old_info = {};

  int write(std::string_view bytes) override {
    if (how_ == way::fail) return failure_;
    return write_fully(descriptor, bytes, should_stop_);
  }

  int commit() override {
    if (how_ == way::fail) return failure_;
    int error = 0;
    if (how_ == way::in_place) {
      struct stat opened;
      struct stat named;
      if (!target.empty()) {
        error = fstat(descriptor, &opened) != 0 ? errno : still_names(target, opened, &named);
      }
    } else {
      error = sync_to_disc(descriptor);
      if (error == 0 && old_file >= 0) error = lock_whole_file(old_file, true);
      if (error == 0) {
        const signals_held held;
        error = old_file >= 0 ? replace_old_file() : add_new_file();
        if (error == 0) hidden.clear();
      }
    }
    if (::close(descriptor) != 0 && errno != EINTR && error == 0) error = errno;
    descriptor = -1;
    release();
    return error;
  }

  // Hands the stop check over, to a file that writes the path in place
  // instead.
  stop_check take_stop_check() { return std::move(should_stop_); }

  // Closes what is open and removes the hidden file, which did not take the
  // path's place.
  void release() {
    if (descriptor >= 0) ::close(descriptor);
    if (old_file >= 0) ::close(old_file);
    descriptor = -1;
    old_file = -1;
    if (!hidden.empty()) {
      unlink(hidden.c_str());
      hidden.clear();
    }
    remember_hidden_file("");
  }

 private:
  int replace_old_file() {
    struct stat named;
    if (const int error = still_names(target, old_info, &named)) return error;
    if (named.st_nlink != 1) return k_path_changed;
    // The owner and mode as they are now: a change made during the run is
    // kept.
    struct stat now;
    if (fstat(old_file, &now) != 0) return errno;
    if (const int error = give_identity(descriptor, now)) return error;
    return rename(hidden.c_str(), target.c_str()) == 0 ? 0 : errno;
  }

  int add_new_file() {
    // A second name fails where anything has the name; the hidden one then
    // goes.
    if (link(hidden.c_str(), target.c_str()) == 0) {
      unlink(hidden.c_str());
      return 0;
    }
    const int error = errno;
    if (error == EEXIST) return k_path_changed;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS &&
        error != EMLINK) {
      return error;
    }
    // A file system without hard links: the name is claimed with a file
    // made only where nothing has it, which the new file is renamed over.
    const int claim = open_path(target, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, {});
    if (claim < 0) return errno == EEXIST ? k_path_changed : errno;
    ::close(claim);
    if (rename(hidden.c_str(), target.c_str()) == 0) return 0;
    const int failed = errno;
    unlink(target.c_str());
    return failed;
  }

  way how_;
  int failure_;
  stop_check should_stop_;
};

using file_pointer = std::unique_ptr<posix_output_file>;

file_pointer make_file(posix_output_file::way how, int failure, stop_check& should_stop) {
  return file_pointer(new (std::nothrow) posix_output_file(how, failure, std::move(should_stop)));
}

// Makes a hidden file beside `target` with `mode` (less the umask) for
// `file`. Returns 0 or the errno value.
int make_hidden_file(const std::string& target, mode_t mode, posix_output_file* file) {
  for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
    const std::string name = hidden_name_for(target);
    remember_hidden_file(name);
    const int descriptor =
        open_path(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW, mode, {});
    if (descriptor >= 0) {
      file->descriptor = descriptor;
      file->hidden = name;
      return 0;
    }
    const int error = errno;
    remember_hidden_file("");
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The file for writing `opened` in place: locked, so that no other run
// writes it at once, and truncated; `target` is checked at the end.
file_pointer written_in_place(int opened, const std::string& target, stop_check& should_stop) {
  int error = lock_whole_file(opened, false);
  if (error == 0 && ftruncate(opened, 0) != 0) error = errno;
  if (error != 0) {
    ::close(opened);
    return make_file(posix_output_file::way::fail, error, should_stop);
  }
  file_pointer file = make_file(posix_output_file::way::in_place, 0, should_stop);
  if (file == nullptr) {
    ::close(opened);
    return nullptr;
  }
  file->descriptor = opened;
  file->target = target;
  return file;
}

// Whether the file open at `descriptor` carries what this layer does not
// give a new file (extended attributes; on Apple's systems an access control
// list too): such a file is written in place rather than replaced by one
// without them. POSIX has no call that tells; Apple and the BSDs have their
// own, and elsewhere nothing is found.
bool carries_more_than_owner_and_mode(int descriptor) {
#if defined(__APPLE__)
  // Apple: Finder information, quarantine, resource forks, ...; and ACLs,
  // which acl_get_fd_np gives only where the file has one.
  if (flistxattr(descriptor, nullptr, 0, 0) > 0) return true;
  if (acl_t acl = acl_get_fd_np(descriptor, ACL_TYPE_EXTENDED)) {
    acl_free(acl);
    return true;
  }
  return false;
#elif defined(__FreeBSD__) || defined(__NetBSD__)
  // The BSDs: the attributes of the user namespace.
  return extattr_list_fd(descriptor, EXTATTR_NAMESPACE_USER, nullptr, 0) > 0;
#else
  (void)descriptor;
  return false;
#endif
}

bool is_standard_stream_file(const struct stat& file) {
  for (int stream = 0; stream <= 2; ++stream) {
    struct stat info;
    if (fstat(stream, &info) == 0 && is_same_file(info, file)) return true;
  }
  return false;
}

// The file for a path that names the file open at `opened`.
file_pointer plan_existing_file(const std::string& path, int opened, stop_check& should_stop) {
  struct stat info;
  if (fstat(opened, &info) != 0) {
    const int error = errno;
    ::close(opened);
    return make_file(posix_output_file::way::fail, error, should_stop);
  }
  if (!S_ISREG(info.st_mode)) {
    file_pointer file = make_file(posix_output_file::way::in_place, 0, should_stop);
    if (file == nullptr) ::close(opened);
    if (file != nullptr) file->descriptor = opened;
    return file;
  }
  if (is_standard_stream_file(info)) return written_in_place(opened, "", should_stop);
  // The file's own name, once every link on the way is followed.
  char* const resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    ::close(opened);
    return make_file(posix_output_file::way::fail, error, should_stop);
  }
  const std::string target = resolved;
  std::free(resolved);
  struct stat named;
  if (const int error = still_names(target, info, &named)) {
    ::close(opened);
    return make_file(posix_output_file::way::fail, error, should_stop);
  }
  struct stat folder;
  if (stat(folder_of(target).c_str(), &folder) != 0) {
    const int error = errno;
    ::close(opened);
    return make_file(posix_output_file::way::fail, error, should_stop);
  }
  // In a sticky folder (such as /tmp) only the owners and root may rename
  // over another user's file.
  const uid_t user = geteuid();
  const bool sticky_other =
      (folder.st_mode & S_ISVTX) != 0 && user != 0 && user != info.st_uid && user != folder.st_uid;
  if (info.st_nlink != 1 || sticky_other || carries_more_than_owner_and_mode(opened)) {
    return written_in_place(opened, target, should_stop);
  }
  file_pointer file = make_file(posix_output_file::way::replace, 0, should_stop);
  if (file == nullptr) {
    ::close(opened);
    return nullptr;
  }
  file->old_file = opened;
  file->target = target;
  file->old_info = info;
  // The old file's owner and mode, given to the empty new file, tell whether
  // the runner may give them at the end.
  int error = make_hidden_file(target, 0600, file.get());
  if (error == 0) error = give_identity(file->descriptor, info);
  if (error == 0) return file;
  file->old_file = -1;
  file->release();
  stop_check kept = file->take_stop_check();
  // A folder that holds the file but makes no new one (Linux's /proc
  // answers ENOENT) leaves only the file itself to write.
  if (is_refusal(error) || error == ENOENT) return written_in_place(opened, target, kept);
  ::close(opened);
  return make_file(posix_output_file::way::fail, error, kept);
}

// The file for a path where the open found no file.
file_pointer plan_new_file(const std::string& path, int* error, stop_check& should_stop) {
  const std::string name = last_part(path);
  if (name.empty() || name == "." || name == "..") {
    *error = EISDIR;
    return nullptr;
  }
  struct stat link;
  if (lstat(path.c_str(), &link) == 0) {
    // A link to a missing file: the file is made where it points, and
    // written in place.
    const int made = open_path(path, O_WRONLY | O_CREAT | O_NOCTTY, 0666, should_stop);
    if (made < 0) {
      *error = errno;
      return nullptr;
    }
    return written_in_place(made, "", should_stop);
  }
  file_pointer file = make_file(posix_output_file::way::replace, 0, should_stop);
  if (file == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  file->target = path;
  if (const int failure = make_hidden_file(path, 0666, file.get())) {
    *error = failure;
    return nullptr;
  }
  return file;
}

}  // namespace

void remember_hidden_file(const std::string& path) {
  const signals_held held;
  has_hidden_path = 0;
  if (path.empty() || path.size() > PATH_MAX) return;
  std::memcpy(hidden_path, path.c_str(), path.size() + 1);
  has_hidden_path = 1;
}

void remove_hidden_file_on_signals() {
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
    struct sigaction action = {};
    if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(number, &action, nullptr);
  }
}

std::unique_ptr<output_file> open_output_file(const std::string& path, int* error,
                                              stop_check should_stop) {
  if (path.empty()) {
    *error = ENOENT;
    return nullptr;
  }
  const int opened = open_path(path, O_WRONLY | O_NOCTTY, 0, should_stop);
  file_pointer file;
  if (opened >= 0) {
    file = plan_existing_file(path, opened, should_stop);
    if (file == nullptr) *error = ENOMEM;
  } else if (errno == ENOENT) {
    *error = ENOMEM;
    file = plan_new_file(path, error, should_stop);
  } else {
    *error = errno;
  }
  return file;
}

}  // namespace init_bicluster
