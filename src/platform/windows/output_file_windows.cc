// The output file on Windows. A disk file is replaced: the new file is
// written under a hidden random name beside it, flushed to disc, and put in
// its place with ReplaceFileW (which keeps the old file's security and
// attributes where Windows can), or renamed over it where that fails, once
// the path is found to still name the file that was opened (by volume and
// file index). A new path is given its file only where nothing has the name
// by then. What is not a disk file (the null device, a console, a pipe) is
// written in place, under a lock where the system has one. A run that is
// killed may leave the hidden file behind.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "output_sink.h"
#include "platform.h"
#include "windows_text.h"
#include "platform/new_file_limits.h"

namespace init_bicluster {

namespace {

// The most bytes one WriteFile is given.
constexpr std::size_t k_largest_write = std::size_t{1} << 30;

// Where a file is on the system: its volume and its index there.
struct file_identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD attributes = 0;
};

bool is_same_file(const file_identity& a, const file_identity& b) {
  return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// The identity of the file open at `handle`: 0 or the errno value.
int identity_of(HANDLE handle, file_identity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) {
    return errno_of_system_error(GetLastError());
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->index_high = information.nFileIndexHigh;
  identity->index_low = information.nFileIndexLow;
  identity->attributes = information.dwFileAttributes;
  return 0;
}

// The part of `path` before its last part: its folder, with the separator.
std::wstring folder_prefix(const std::wstring& path) {
  const std::size_t end = path.find_last_of(L"/\\:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// A hidden name beside `path`: a dot, its last part (shortened), a dot and
// twelve letters and digits, unique with high probability; CREATE_NEW
// catches the rest.
std::wstring hidden_name_for(const std::wstring& path) {
  static constexpr wchar_t k_letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t calls = 0;
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  uint64_t mix = static_cast<uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(now.QuadPart) * 1000000007u ^
                 static_cast<uint64_t>(GetTickCount64()) ^ (++calls << 40);
  const std::wstring prefix = folder_prefix(path);
  std::wstring name = prefix + L"." + path.substr(prefix.size(), k_kept_name) + L".";
  for (int i = 0; i < k_random_characters; ++i) {
    mix ^= mix >> 31;
    mix *= 0xBF58476D1CE4E5B9u;
    mix ^= mix >> 29;
    name += k_letters[mix % (sizeof k_letters / sizeof k_letters[0] - 1)];
  }
  return name;
}

// Writes all of `bytes`, resuming after short writes. Returns 0 or the
// errno value.
int write_fully(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), k_largest_write));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), wanted, &written, nullptr)) {
      return errno_of_system_error(GetLastError());
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(written);
  }
  return 0;
}

// Takes an exclusive lock on the whole file open at `handle`: at once, or,
// when `wait`, waiting up to ten seconds while another holds it. Returns 0,
// also where the file has no locks (a device, a pipe); k_lock_held; or the
// errno value. The lock goes with the handle.
int lock_whole_file(HANDLE handle, bool wait) {
  const auto deadline = std::chrono::steady_clock::now() + k_lock_wait;
  std::chrono::milliseconds pause{1};
  for (;;) {
    OVERLAPPED whole = {};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
      return 0;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return 0;
    if (!wait || std::chrono::steady_clock::now() >= deadline) return k_lock_held;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, k_longest_pause);
  }
}

// Opens `path` with `access`, sharing it with everyone. Returns the handle
// or INVALID_HANDLE_VALUE with the system's error set.
HANDLE open_shared(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The attributes a new file may be given from an old one.
DWORD kept_attributes(DWORD attributes) {
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

// Gives the file open at `handle` `attributes`. Only an attempt.
void give_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = attributes;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Marks the file open at `handle` (with DELETE access) to be deleted when
// its last handle closes, or takes the mark back. Returns whether the
// system did so.
bool set_delete_on_close(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

class windows_output_file final : public output_file {
 public:
  // How the path is written.
  enum class way { in_place, replace, fail };

  windows_output_file(way how, int failure) : how_(how), failure_(failure) {}
  windows_output_file(const windows_output_file&) = delete;
  windows_output_file& operator=(const windows_output_file&) = delete;
  ~windows_output_file() override { release(); }

  // What the run writes to; the path; the hidden file's path (empty when
  // the path is written in place); whether there was a file at the path,
  // and which.
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring target;
  std::wstring hidden;
  bool had_file = false;
  file_identity old_identity;

  int write(std::string_view bytes) override {
    if (how_ == way::fail) return failure_;
    return write_fully(handle, bytes);
  }

  int commit() override {
    if (how_ == way::fail) return failure_;
    int error = 0;
    if (how_ == way::replace) {
      if (!FlushFileBuffers(handle)) error = errno_of_system_error(GetLastError());
      // Shown once it has the path's name.
      if (error == 0) give_attributes(handle, kept_attributes(old_identity.attributes));
      // Kept once its handle closes, to take the path's place.
      if (error == 0 && !set_delete_on_close(handle, false)) {
        error = errno_of_system_error(GetLastError());
      }
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
      if (error == 0) error = had_file ? replace_old_file() : add_new_file();
      if (error == 0) hidden.clear();
    } else if (!target.empty()) {
      error = still_names_old_file();
    }
    release();
    return error;
  }

  // Closes what is open and removes the hidden file, which did not take the
  // path's place.
  void release() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (!hidden.empty()) {
      DeleteFileW(hidden.c_str());
      hidden.clear();
    }
  }

 private:
  // Whether the path still names the old file, not locked by another: 0,
  // k_path_changed, k_lock_held or the errno value.
  int still_names_old_file() {
    HANDLE now = open_shared(target, GENERIC_READ);
    bool lockable = true;
    if (now == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return k_path_changed;
      // Not readable: its identity is all that can be asked.
      now = open_shared(target, FILE_READ_ATTRIBUTES);
      if (now == INVALID_HANDLE_VALUE) return errno_of_system_error(GetLastError());
      lockable = false;
    }
    file_identity identity;
    int error = identity_of(now, &identity);
    if (error == 0 && !is_same_file(identity, old_identity)) error = k_path_changed;
    if (error == 0 && lockable && how_ == way::replace) error = lock_whole_file(now, true);
    CloseHandle(now);
    return error;
  }

  int replace_old_file() {
    if (const int error = still_names_old_file()) return error;
    if (ReplaceFileW(target.c_str(), hidden.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
      return 0;
    }
    const DWORD code = GetLastError();
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2): the old file is gone or kept
    // under another name, and the new one is still hidden beside it.
    if (code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_ACCESS_DENIED ||
        code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
        code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      if (MoveFileExW(hidden.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
      }
      return errno_of_system_error(GetLastError());
    }
    return errno_of_system_error(code);
  }

  int add_new_file() {
    // Without MOVEFILE_REPLACE_EXISTING, the move fails where anything has
    // the name by now: only one of several runs gets it.
    if (MoveFileExW(hidden.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return k_path_changed;
    return errno_of_system_error(code);
  }

  way how_;
  int failure_;
};

using file_pointer = std::unique_ptr<windows_output_file>;

file_pointer make_file(windows_output_file::way how, int failure) {
  return file_pointer(new (std::nothrow) windows_output_file(how, failure));
}

// Makes a hidden file beside `target` for `file`. Returns 0 or the errno
// value.
int make_hidden_file(const std::wstring& target, windows_output_file* file) {
  for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
    const std::wstring name = hidden_name_for(target);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file->handle = handle;
      file->hidden = name;
      // Deleted when its handle closes, until the run is done with it: a
      // process that is killed or crashes leaves nothing beside the path.
      // Only an aid: a file system that cannot do it keeps the file.
      set_delete_on_close(handle, true);
      return 0;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return errno_of_system_error(code);
    }
  }
  return EEXIST;
}

// Whether the file `identity` is one that a standard stream writes to or
// reads from.
bool is_standard_stream_file(const file_identity& identity) {
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) continue;
    if (GetFileType(handle) != FILE_TYPE_DISK) continue;
    file_identity other;
    if (identity_of(handle, &other) == 0 && is_same_file(other, identity)) return true;
  }
  return false;
}

// The file that takes the place of the file open at `opened`, `how`, with
// `target` (empty: none) and the old file's `identity`; null, with `opened`
// closed, when there is no memory for it.
file_pointer file_for_existing(windows_output_file::way how, HANDLE opened,
                               const std::wstring& target, const file_identity& identity) {
  file_pointer file = make_file(how, 0);
  if (file == nullptr) {
    CloseHandle(opened);
    return nullptr;
  }
  file->target = target;
  file->had_file = true;
  file->old_identity = identity;
  return file;
}

// The file for writing the file open at `opened` in place: locked, so that
// no other run writes it at once, and emptied when it is a disk file;
// `target` (empty: none) is checked at the end.
file_pointer written_in_place(HANDLE opened, const std::wstring& target, bool disk,
                              const file_identity& identity) {
  int error = lock_whole_file(opened, false);
  if (error == 0 && disk && !SetEndOfFile(opened)) error = errno_of_system_error(GetLastError());
  if (error != 0) {
    CloseHandle(opened);
    return make_file(windows_output_file::way::fail, error);
  }
  file_pointer file =
      file_for_existing(windows_output_file::way::in_place, opened, target, identity);
  if (file != nullptr) file->handle = opened;
  return file;
}

// The file for a path that names the file open at `opened`.
file_pointer plan_existing_file(const std::wstring& path, HANDLE opened) {
  if (GetFileType(opened) != FILE_TYPE_DISK) return written_in_place(opened, L"", false, {});
  file_identity identity;
  if (const int error = identity_of(opened, &identity)) {
    CloseHandle(opened);
    return make_file(windows_output_file::way::fail, error);
  }
  if (is_standard_stream_file(identity)) return written_in_place(opened, L"", true, identity);
  file_pointer file = file_for_existing(windows_output_file::way::replace, opened, path, identity);
  if (file == nullptr) return nullptr;
  const int error = make_hidden_file(path, file.get());
  if (error == 0) {
    CloseHandle(opened);
    return file;
  }
  file->release();
  // A folder that holds the file but takes no new one leaves only the file
  // itself to write.
  if (error == EACCES || error == EROFS) return written_in_place(opened, path, true, identity);
  CloseHandle(opened);
  return make_file(windows_output_file::way::fail, error);
}

// The file for a path where the open found no file.
file_pointer plan_new_file(const std::wstring& path, int* error) {
  const std::size_t last = folder_prefix(path).size();
  const std::wstring name = path.substr(last);
  if (name.empty() || name == L"." || name == L"..") {
    *error = EISDIR;
    return nullptr;
  }
  file_pointer file = make_file(windows_output_file::way::replace, 0);
  if (file == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  file->target = path;
  if (const int failure = make_hidden_file(path, file.get())) {
    *error = failure;
    return nullptr;
  }
  return file;
}

}  // namespace

std::unique_ptr<output_file> open_output_file(const std::string& path, int* error, stop_check) {
  // Windows interrupts no wait with a signal: the stop check is never asked.
  std::wstring given;
  if (path.empty() || !to_wide_text(path, &given)) {
    *error = ENOENT;
    return nullptr;
  }
  // The whole path from here on: the hidden file, the check at the end and
  // the replacement name one folder, whatever the working folder is then
  // (ReplaceFileW refuses some relative paths with ERROR_DIRECTORY).
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(wide.size()),
                                          wide.data(), nullptr);
    if (length == 0) {
      wide = given;
      break;
    }
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.assign(length, L'\0');
  }
  const HANDLE opened = open_shared(wide, GENERIC_WRITE);
  if (opened != INVALID_HANDLE_VALUE) {
    file_pointer file = plan_existing_file(wide, opened);
    if (file == nullptr) *error = ENOMEM;
    return file;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return plan_new_file(wide, error);
  // A folder opens only with backup semantics; say what other systems say.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *error = folder ? EISDIR : errno_of_system_error(code);
  return nullptr;
}

}  // namespace init_bicluster
