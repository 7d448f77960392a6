#!/bin/sh
# Fails when the executable $1 imports a function that only Linux has, or
# that POSIX.1-2008 lacks and Linux's own layer uses: the posix layer's
# build, the stand-in for macOS and the BSDs, must call none.
# Usage: check_imports.sh EXECUTABLE
set -eu
linux_only='renameat2 statx memrchr getrandom mremap capget syscall sync_file_range
  flistxattr fgetxattr fsetxattr fremovexattr listxattr getxattr setxattr removexattr
  fstatfs statfs fstatfs64 statfs64 ioctl flock madvise prctl splice copy_file_range
  sendfile fallocate open_by_handle_at name_to_handle_at epoll_create1 inotify_init1
  memfd_create getauxval __getauxval'
imports=$(nm -D --undefined-only "$1" | awk '{print $NF}' | sed 's/@.*//')
[ -n "$imports" ] || { echo "no imported functions found in $1"; exit 1; }
found=
for name in $linux_only; do
  if printf '%s\n' "$imports" | grep -qx "$name"; then found="$found $name"; fi
done
if [ -n "$found" ]; then
  echo "$1 imports functions that are not POSIX.1-2008:$found"
  exit 1
fi
echo "$1 imports no Linux-only function"
