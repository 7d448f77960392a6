#!/bin/bash
# Runs two builds of the tool on one argument set (the output path is added)
# and fails unless both write the same file, messages and exit status.
# Usage: same_bytes.sh [--refused | --usage] TOOL OTHER_TOOL [ARGUMENT...];
# OTHER_TOOL may be a command with its emulator, as
# "wine build-windows/init_bicluster.exe". With --refused the output path is
# in a folder that does not exist; with --usage no output path is added, and
# the program's name, which starts the usage, is left out of the comparison.
set -u
mode=file
case "${1:-}" in
  --refused) mode=refused; shift ;;
  --usage) mode=usage; shift ;;
esac
tool=$1
other=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
output_of() {
  case "$mode" in
    file) echo "$scratch/$1" ;;
    refused) echo "$scratch/missing/$1" ;;
  esac
}
first_path=$(output_of first)
second_path=$(output_of second)
"$tool" "$@" ${first_path:+"$first_path"} >"$scratch/first.out" 2>"$scratch/first.err"
first_status=$?
# shellcheck disable=SC2086
$other "$@" ${second_path:+"$second_path"} >"$scratch/second.out" 2>"$scratch/second.err"
second_status=$?
if [ "$mode" = usage ]; then
  for name in first second; do
    sed -i '1s/^[^ ]*: //' "$scratch/$name.out" "$scratch/$name.err"
  done
fi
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
