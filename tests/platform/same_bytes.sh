#!/bin/bash
# Runs two builds of the tool on one argument set (the output path is added)
# and fails unless both write the same file, messages and exit status.
# Usage: same_bytes.sh TOOL OTHER_TOOL [ARGUMENT...]; OTHER_TOOL may be a
# command with its emulator, as "wine64 build-windows/init_bicluster.exe".
set -u
tool=$1
other=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$tool" "$@" "$scratch/first" >"$scratch/first.out" 2>"$scratch/first.err"
first_status=$?
# shellcheck disable=SC2086
$other "$@" "$scratch/second" >"$scratch/second.out" 2>"$scratch/second.err"
second_status=$?
same=yes
[ "$first_status" = "$second_status" ] || same=no
cmp -s "$scratch/first.out" "$scratch/second.out" || same=no
cmp -s "$scratch/first.err" "$scratch/second.err" || same=no
if [ -e "$scratch/first" ] || [ -e "$scratch/second" ]; then
  cmp -s "$scratch/first" "$scratch/second" || same=no
fi
if [ "$same" = no ]; then
  echo "$tool and $other differ on: $*"
  exit 1
fi
echo "same file, messages and status ($first_status): $*"
