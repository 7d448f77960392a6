// The system layer the library is built with: the one of the system it is
// compiled for, or the one that INIT_BICLUSTER_PLATFORM_LINUX, _POSIX or
// _WINDOWS names (the build sets one; the posix layer builds on Linux too,
// as the stand-in for macOS and the BSDs). Each layer's sources are brought
// in here, so that whatever builds every source of src/ (the R and Python
// packages do) gets exactly one layer.
#if !defined(INIT_BICLUSTER_PLATFORM_LINUX) && !defined(INIT_BICLUSTER_PLATFORM_POSIX) && \
    !defined(INIT_BICLUSTER_PLATFORM_WINDOWS)
#if defined(_WIN32)
#define INIT_BICLUSTER_PLATFORM_WINDOWS
#elif defined(__linux__)
#define INIT_BICLUSTER_PLATFORM_LINUX
#else
#define INIT_BICLUSTER_PLATFORM_POSIX
#endif
#endif

#if defined(INIT_BICLUSTER_PLATFORM_WINDOWS)
#include "platform/windows/input_windows.cc"
#include "platform/windows/memory_windows.cc"
#include "platform/windows/output_file_windows.cc"
#include "platform/windows/process_windows.cc"
#include "platform/windows/windows_text.cc"
#elif defined(INIT_BICLUSTER_PLATFORM_LINUX)
#include "platform/linux/file_checks.cc"
#include "platform/linux/file_identity.cc"
#include "platform/linux/file_io.cc"
#include "platform/linux/final_name.cc"
#include "platform/linux/memory_linux.cc"
#include "platform/linux/output_file_linux.cc"
#include "platform/linux/process_linux.cc"
#include "platform/linux/replacement.cc"
// Linux shares the posix layer's input files and process set-up.
#include "platform/posix/input_posix.cc"
#include "platform/posix/standard_process.cc"
#else
#include "platform/posix/input_posix.cc"
#include "platform/posix/memory_posix.cc"
#include "platform/posix/output_file_posix.cc"
#include "platform/posix/process_posix.cc"
#include "platform/posix/standard_process.cc"
#endif
