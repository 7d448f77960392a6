// Input files on Windows: opened by their UTF-16 names and read through the
// system's handle behind the C library's descriptor.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform.h"
#include "windows_text.h"

namespace init_bicluster {

int open_input_file(const std::string& path, int* error) {
  std::wstring wide;
  if (path.empty() || !to_wide_text(path, &wide)) {
    *error = ENOENT;
    return -1;
  }
  const HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder opens only with backup semantics; say what other systems say.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *error = folder ? EISDIR : errno_of_system_error(code);
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    *error = EMFILE;
  }
  return descriptor;
}

int64_t input_file_size(int descriptor) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size) || size.QuadPart <= 0) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

int64_t read_input(int descriptor, char* buffer, std::size_t size, const stop_check&,
                   int* error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) {
    *error = EBADF;
    return -1;
  }
  // Windows interrupts no read with a signal: the stop check is never asked.
  const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(handle, buffer, wanted, &got, nullptr)) return got;
  const DWORD code = GetLastError();
  // A pipe whose writer has gone has ended.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  *error = errno_of_system_error(code);
  return -1;
}

void close_input_file(int descriptor) { _close(descriptor); }

}  // namespace init_bicluster
