#!/usr/bin/env bash
# Compiles the R package's C++ sources as R for Windows would, with mingw-w64
# against R's headers, checking them only (-fsyntax-only): the glue and every
# library source that the package's configure.win picks (platform.cc brings in
# the Windows layer), with warnings as errors.
#
# The package is prepared in a copy by its own configure script, run with a
# `uname` that answers as Rtools' shell does, so the list of sources is the
# one a Windows build compiles. R's headers come from this machine's R; only
# Rconfig.h is system-specific, and a stand-in is made from this machine's by
# leaving out what R for Windows does not define: the ELF visibility
# attribute (HAVE_VISIBILITY_ATTRIBUTE) and <alloca.h> (HAVE_ALLOCA_H), which
# mingw-w64 has not. Everything else in it holds for 64-bit Windows too.
set -euo pipefail
cd "$(dirname "$0")/../.."

compiler=x86_64-w64-mingw32-g++-posix
r_include=$(R RHOME)/include
[ -f "$r_include/R.h" ] || r_include=/usr/share/R/include
cpp11_include=$(Rscript -e 'cat(system.file("include", package = "cpp11"))')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/stand-in" "$work/bin"
grep -v -e 'HAVE_VISIBILITY_ATTRIBUTE' -e 'HAVE_ALLOCA_H' "$r_include/Rconfig.h" \
  > "$work/stand-in/Rconfig.h"
printf '#!/bin/sh\necho MINGW64_NT-10.0\n' > "$work/bin/uname"
chmod +x "$work/bin/uname"

# The package as R CMD build makes it: the library's sources as files.
cp -RL r "$work/package"
(cd "$work/package" && PATH="$work/bin:$PATH" sh ./configure.win)

failed=0
for source in "$work"/package/src/*.cpp; do
  name=$(basename "$source")
  if (cd "$work/package/src" &&
      "$compiler" -std=gnu++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DNDEBUG \
        -Iinit_bicluster -Igenerated -I"$work/stand-in" -I"$r_include" -I"$cpp11_include" \
        "$name"); then
    echo "ok      $name"
  else
    echo "FAILED  $name"
    failed=1
  fi
done
exit "$failed"
