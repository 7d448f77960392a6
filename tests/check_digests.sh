#!/bin/sh
# Compares files with the lengths and SHA-256 digests of a table made
# independently of this project's code.
#   check_digests.sh rand TABLE [EMULATOR...] RAND_VALUES
#     rand_sequences.tsv, made with glibc itself: RAND_VALUES writes the
#     model's values of the N-th line to rand-N.bin.
#   check_digests.sh large TABLE [EMULATOR...] TOOL
#     large.tsv, made with a literal model of the tool: the tool runs with
#     each line's seed and arguments.
# Files are written in the working folder: under wine a path of the host
# means nothing.
mode=$1
table=$2
shift 2
if [ "$mode" = rand ]; then
  "$@" || { echo "rand values: failed"; exit 1; }
fi
tab=$(printf '\t')
lines=0
failed=0
while IFS="$tab" read -r first second third fourth fifth; do
  lines=$((lines + 1))
  if [ "$mode" = rand ]; then
    file=rand-$lines.bin
    name="seed $first"
    expected=$third
  else
    file=large-run.txt
    name=$first
    expected="$fourth $fifth"
    # The seven arguments are split at their spaces on purpose.
    # shellcheck disable=SC2086
    "$@" --seed "$second" $third "$file" || { echo "$name: the tool failed"; failed=1; }
  fi
  got=$(sha256sum <"$file" | cut -d ' ' -f 1)
  [ "$mode" = rand ] || got="$(wc -c <"$file" | tr -d ' ') $got"
  if [ "$got" != "$expected" ]; then
    echo "$name: $got, expected $expected"
    failed=1
  fi
  rm -f "$file"
done <<EOF_ROWS
$(grep -v '^#' "$table" | grep -v '^$')
EOF_ROWS
echo "$lines lines of $table checked"
[ "$lines" -gt 0 ] || failed=1
exit $failed
