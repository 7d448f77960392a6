// The process on Windows: standard streams that carry bytes, no dialog box
// for a missing disc, and arguments read again as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "platform.h"
#include "windows_text.h"

namespace init_bicluster {

void prepare_process() {
  // A failing drive is an error code, never a box waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  FILE* const streams[] = {stdin, stdout, stderr};
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // A stream the process was started without goes to the null device.
    if (_get_osfhandle(descriptor) == -1) {
      if (std::freopen("NUL", descriptor == 0 ? "rb" : "wb", streams[descriptor]) == nullptr) {
        continue;
      }
    }
    // Bytes as written: no "\r\n" for "\n", no end at a Ctrl-Z.
    _setmode(descriptor, _O_BINARY);
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr && count == argc) {
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8_text(wide[i]));
  } else {
    // The command line does not split as the C library split it: its
    // arguments, in the code page, are all there is.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  if (wide != nullptr) LocalFree(wide);
  return arguments;
}

}  // namespace init_bicluster
